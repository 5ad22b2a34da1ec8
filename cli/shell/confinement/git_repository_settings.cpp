#include "cli/shell/confinement/git_repository_settings.h"

#include <algorithm>
#include <array>

#include "base/ascii_case.h"

namespace tool::shell {

namespace {

// Sections whose settings run nothing, or only what the git guard overrules (the
// monitor, hooks, pager, editors, ssh and proxy commands, password and credential
// helpers, signing programs). Git lowercases section and key names in its listing.
constexpr std::array<std::string_view, 47> kQuietSections{
    "advice",   "am",        "apply",     "blame",      "branch",    "checkout", "clean",     "clone",
    "color",    "column",    "commit",    "core",       "credential", "diff",    "extensions", "feature",
    "fetch",    "format",    "fsck",      "gc",         "gpg",       "grep",     "gui",       "http",
    "i18n",     "index",     "init",      "interactive", "lfs",      "log",      "maintenance", "merge",
    "notes",    "pack",      "pager",     "protocol",  "pull",      "push",     "rebase",    "receive",
    "remote",   "rerere",    "stash",     "status",    "submodule", "tag",      "user"};

// Settings of those sections that name a program git starts, by the last part of
// their key (diff.<driver>.textconv, merge.<driver>.driver, remote.<name>.vcs…); the
// large-file extension's own settings run programs of the same kind.
struct NamedProgram {
  std::string_view section;
  std::string_view key;
};
constexpr std::array<NamedProgram, 10> kProgramKeys{{
    {"diff", "external"},
    {"diff", "command"},
    {"diff", "textconv"},
    {"merge", "driver"},
    {"remote", "vcs"},
    {"remote", "uploadpack"},
    {"remote", "receivepack"},
    {"lfs", "path"},  // lfs.customtransfer.<name>.path
    {"lfs", "clean"},
    {"lfs", "smudge"},
}};

// How a submodule may be updated without a command of its own ("!command").
constexpr std::array<std::string_view, 4> kSubmoduleUpdates{"checkout", "rebase", "merge", "none"};

bool judged_quiet(std::string_view key, std::string_view value) {
  const auto first_dot = key.find('.');
  const auto last_dot = key.rfind('.');
  if (first_dot == std::string_view::npos || first_dot == 0 || last_dot + 1 == key.size()) return false;
  const auto section = key.substr(0, first_dot);
  const auto name = key.substr(last_dot + 1);
  if (std::ranges::find(kQuietSections, section) == kQuietSections.end()) return false;
  const bool names_program = std::ranges::any_of(
      kProgramKeys, [&](const NamedProgram& program) { return program.section == section && program.key == name; });
  if (names_program) return false;
  if (section == "submodule" && name == "update" && first_dot != last_dot) {
    return std::ranges::find(kSubmoduleUpdates, value) != kSubmoduleUpdates.end();
  }
  return true;
}

// Hands each setting of `listing` to `take` until it answers false; false when the
// listing ended early or is cut short.
template <typename Take>
bool each_setting(std::string_view listing, Take&& take) {
  while (!listing.empty()) {
    const auto end = listing.find('\0');
    if (end == std::string_view::npos) return false;
    const auto entry = listing.substr(0, end);
    listing.remove_prefix(end + 1);
    const auto line_end = entry.find('\n');
    const auto key = entry.substr(0, line_end);
    const auto value = line_end == std::string_view::npos ? std::string_view() : entry.substr(line_end + 1);
    if (!take(key, value)) return false;
  }
  return true;
}

}  // namespace

std::string refused_repository_setting(std::string_view listing) {
  std::string refused;
  const bool whole = each_setting(listing, [&](std::string_view key, std::string_view value) {
    if (judged_quiet(key, value)) return true;
    refused = key;
    return false;
  });
  if (whole || !refused.empty()) return refused;
  return "an unreadable setting";
}

bool lists_setting(std::string_view listing, std::string_view key) {
  bool found = false;
  each_setting(listing, [&](std::string_view listed, std::string_view) {
    found = listed == key;
    return !found;
  });
  return found;
}

bool places_its_work_tree(std::string_view listing) {
  bool places = false;
  each_setting(listing, [&](std::string_view key, std::string_view value) {
    const std::string lowered = base::ascii_lower(value);
    places = key == "core.worktree" ||
             (key == "core.bare" && lowered != "false" && lowered != "no" && lowered != "off" && lowered != "0");
    return !places;
  });
  return places;
}

}  // namespace tool::shell
