// Which workspace paths a pull may write into a synced folder. The workspace is the
// cloud agent's, so its paths are outside input: every local write is checked here
// first, and only a plain path of visible names below the folder passes.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app::sync {

// A path the folder can hold: its "/"-separated names, none empty, "." or "..".
struct PlainPath {
  std::vector<std::string> names;
};
// A name begins with ".": hidden names are never synced (left out without a word).
struct HiddenPath {};
// Anything that could land outside the folder or cannot round-trip: absolute, empty
// names, "." or "..", a backslash, a NUL byte, a name longer than a folder entry holds.
struct RefusedPath {
  std::string reason;
};

using WorkspacePath = std::variant<PlainPath, HiddenPath, RefusedPath>;

WorkspacePath classify_workspace_path(std::string_view path);

}  // namespace app::sync
