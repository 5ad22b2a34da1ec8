#include "cli/shell/confinement/git_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/process.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

bool is_program(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void add_place(std::vector<std::string>& places, std::string path) {
  if (std::ranges::find(places, path) == places.end()) places.push_back(std::move(path));
}

// Git's folder of helpers, where git starts itself and its scripts from.
std::optional<std::string> helpers_folder(const std::string& git) {
  const auto finished = base::process::run({.program = git, .args = {"--exec-path"}});
  if (!finished || !finished->status.success()) return std::nullopt;
  auto folder = finished->stdout_bytes;
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
  if (!folder.starts_with('/')) return std::nullopt;
  return clean(folder);
}

}  // namespace

std::optional<GitPrograms> find_git_programs(std::string_view path_variable, const std::string& bwrap) {
  GitPrograms found{.bwrap = bwrap};
  while (true) {
    const auto colon = path_variable.find(':');
    const auto folder = path_variable.substr(0, colon);
    if (folder.starts_with('/')) {
      const auto candidate = clean(std::string(folder) + "/git");
      if (is_program(candidate)) {
        if (found.real.empty()) found.real = resolve_links(candidate);
        add_place(found.places, candidate);
        add_place(found.places, resolve_links(candidate));
      }
    }
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  if (found.real.empty()) return std::nullopt;
  if (const auto helpers = helpers_folder(found.real)) {
    const auto inner = *helpers + "/git";
    if (is_program(inner)) {
      add_place(found.places, inner);
      add_place(found.places, resolve_links(inner));
    }
  }
  return found;
}

}  // namespace tool::shell
