// Turning a path text into the one path the file gate decides on and the handlers then
// open. Agent paths get "~" expansion only; the user's own policy entries also get
// $NAME and ${NAME}. Resolution follows symbolic links as the kernel would, also for a
// missing leaf (or missing folders) below a linked ancestor.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup process_environment();

// "~" and "~/rest" become the home folder (no further expansion then); otherwise, for
// the user's own entries only, $NAME and ${NAME} are replaced (unset: empty).
std::string expand_home(std::string_view text, const std::optional<std::string>& home);
std::string expand_user_entry(std::string_view text, const std::optional<std::string>& home, const EnvLookup& env);

// Absolute against the working folder, ".", ".." and repeated or trailing "/" removed.
// Fails only when the working folder is unknown.
std::expected<std::string, std::string> absolute_clean(std::string_view path);
std::string clean(std::string_view absolute_path);
// The same, but each ".." leaves the folder the links before it lead to, as the kernel
// walks a path a shell command names; the other components stay as written.
std::expected<std::string, std::string> absolute_physical(std::string_view path);

// Every symbolic link resolved; a missing tail is joined to the resolved existing part
// and resolved again until nothing changes.
std::string resolve_links(const std::string& absolute_path);

// `name` in `folder` (clean and absolute).
std::string child_path(std::string_view folder, std::string_view name);

// The names between the slashes of `path`, empty ones left out.
std::vector<std::string_view> path_components(std::string_view path);

// True when `path` is `folder` or lies below it (both clean and absolute).
bool is_within(std::string_view path, std::string_view folder);

}  // namespace tool::shell
