/*
 * Walks a PATH value from left to right and gathers the paths by which git can be started, both as
 * found and with links resolved. The first git found becomes the real one and is then run to learn
 * its helper folder, which may add more places. Last, the wrapper beside the tool is run to
 * compare versions, and the tool itself stands in if that fails.
 */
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
  // stat follows links, so a link to an executable file counts, while a folder, though it may have
  // execute bits, does not.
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

// The wrapper beside `tool` when it is of the tool's own version (it tells that when
// started under its own name), else the tool.
std::string stand_in_for_git(const std::string& tool) {
  const auto wrapper = git_wrapper_beside(tool);
  if (!is_program(wrapper)) return tool;
  const auto finished = base::process::run({.program = wrapper});
  if (!finished || !finished->status.success()) return tool;
  auto version = finished->stdout_bytes;
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version == KESTRELON_VERSION ? wrapper : tool;
}

}  // namespace

std::string git_wrapper_beside(const std::string& tool) {
  const auto slash = tool.rfind('/');
  return (slash == std::string::npos ? std::string() : tool.substr(0, slash + 1)) + std::string(kGitWrapperName);
}

std::optional<GitPrograms> find_git_programs(std::string_view path_variable, const std::string& tool) {
  GitPrograms found;
  while (true) {
    const auto colon = path_variable.find(':');
    // Empty and relative entries are passed over: "/usr/bin::bin" gives "/usr/bin", "" and "bin",
    // and only the first is looked in.
    const auto folder = path_variable.substr(0, colon);
    if (folder.starts_with('/')) {
      const auto candidate = clean(std::string(folder) + "/git");
      if (is_program(candidate)) {
        if (found.real.empty()) found.real = resolve_links(candidate);
        add_place(found.places, candidate);
        add_place(found.places, resolve_links(candidate));
      }
    }
    // This must come before the prefix is removed: npos + 1 wraps to 0, so the last entry would be
    // read again forever.
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  if (found.real.empty()) return std::nullopt;
  // Without a helper folder the search still succeeds, with the places from PATH alone.
  if (const auto helpers = helpers_folder(found.real)) {
    const auto inner = *helpers + "/git";
    if (is_program(inner)) {
      add_place(found.places, inner);
      add_place(found.places, resolve_links(inner));
    }
  }
  found.stand_in = stand_in_for_git(tool);
  return found;
}

}  // namespace tool::shell
