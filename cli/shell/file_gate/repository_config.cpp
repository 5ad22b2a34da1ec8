#include "cli/shell/file_gate/repository_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "base/ascii_case.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// Entries of a git directory that git reads as instructions: files that configure it or
// point it at another repository's configuration, and folders whose contents it runs,
// obeys or treats as git directories of their own.
constexpr std::array<std::string_view, 3> kConfigFiles{"config", "config.worktree", "commondir"};
constexpr std::array<std::string_view, 4> kConfigFolders{"hooks", "info", "modules", "worktrees"};

bool contains(const auto& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

// `rest`: what the write names below a git directory, folded to lower case.
std::string git_dir_entry_reason(std::span<const std::string> rest, std::string_view where) {
  if (rest.empty()) return {};
  const std::string& first = rest.front();
  if (rest.size() == 1 && contains(kConfigFiles, first)) return std::string(where) + "/" + first;
  if (contains(kConfigFolders, first)) return std::string(where) + "/" + first + "/";
  return {};
}

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a folder about to become a repository already holds that git would obey, named
// for the refusal; empty when it holds none of it.
std::string planted_entry(const std::string& folder, std::string_view where) {
  for (const auto name : kConfigFiles) {
    if (is_file(folder + std::string(name))) return std::string(where) + "/" + std::string(name);
  }
  for (const auto name : kConfigFolders) {
    if (is_folder(folder + std::string(name))) return std::string(where) + "/" + std::string(name) + "/";
  }
  return {};
}

std::string refusal(const std::string& what) {
  return "path is part of a git repository's configuration or hooks (" + what +
         "), which the git commands run here would obey";
}

}  // namespace

std::string repository_config_reason(std::string_view path) {
  const auto parts = path_components(path);
  std::vector<std::string> folded;
  folded.reserve(parts.size());
  for (const auto part : parts) folded.push_back(base::ascii_lower(part));

  std::string folder = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::span<const std::string> rest = std::span<const std::string>(folded).subspan(i);
    if (folded[i] == ".git") {
      // A file in the .git entry's place can point git at any folder as its repository.
      if (i + 1 == parts.size()) return refusal("the .git entry");
      if (auto what = git_dir_entry_reason(rest.subspan(1), ".git"); !what.empty()) return refusal(what);
    } else {
      // A folder git takes for a bare repository, now or once this write completes one.
      const std::string& first = rest.front();
      const bool head = is_file(folder + "HEAD") || (rest.size() == 1 && first == "head");
      const bool objects = is_folder(folder + "objects") || (rest.size() > 1 && first == "objects");
      const bool refs = is_folder(folder + "refs") || (rest.size() > 1 && first == "refs");
      if (head && objects && refs) {
        const std::string where = "the repository " + folder.substr(0, std::max<std::size_t>(folder.size() - 1, 1));
        if (auto what = git_dir_entry_reason(rest, where); !what.empty()) return refusal(what);
        const bool was_repository = is_file(folder + "HEAD") && is_folder(folder + "objects") &&
                                    is_folder(folder + "refs");
        if (!was_repository) {
          if (auto what = planted_entry(folder, where); !what.empty()) return refusal(what);
        }
      }
    }
    folder += std::string(parts[i]) + "/";
  }
  return {};
}

}  // namespace tool::shell
