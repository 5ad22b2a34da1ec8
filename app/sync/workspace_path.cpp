/*
 * Sorts a path into one of three verdicts by its text alone, without touching the disk. Whole-path
 * checks come first, then each name in turn, and a refusal returns at once.
 */
#include "app/sync/workspace_path.h"

#include <climits>

namespace app::sync {

WorkspacePath classify_workspace_path(std::string_view path) {
  if (path.empty()) return RefusedPath{"empty path"};
  if (path.front() == '/') return RefusedPath{"absolute path"};
  if (path.find('\0') != std::string_view::npos) return RefusedPath{"NUL byte in path"};
  if (path.find('\\') != std::string_view::npos) return RefusedPath{"backslash in path"};
  PlainPath plain;
  bool hidden = false;
  for (std::size_t start = 0;;) {
    const auto end = path.find('/', start);
    const auto name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty()) return RefusedPath{"empty name in path"};
    if (name == "." || name == "..") return RefusedPath{"\".\" or \"..\" in path"};
    if (name.size() > NAME_MAX) return RefusedPath{"name longer than a folder entry holds"};
    // Noted rather than returned, so that later names are still checked: "a/.b/../c" is refused
    // for its ".." and does not pass as hidden.
    if (name.front() == '.') hidden = true;
    plain.names.emplace_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (hidden) return HiddenPath{};
  return plain;
}

}  // namespace app::sync
