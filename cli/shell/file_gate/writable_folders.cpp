/*
 * Turns the transfer folder and the allow entries into resolved folder paths. An entry is cut at
 * its wildcard first, since only a plain path can be cleaned and have its links followed, and
 * repeats are dropped last, when two spellings of one place have become equal.
 */
#include "cli/shell/file_gate/writable_folders.h"

#include <algorithm>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// Where a pattern stops being a plain path: a wildcard, a class or an escape.
constexpr std::string_view kPatternCharacters = "*?[\\";

std::string folder_before_wildcard(std::string_view entry) {
  const auto wildcard = entry.find_first_of(kPatternCharacters);
  if (wildcard == std::string_view::npos) return std::string(entry);
  const auto slash = entry.rfind('/', wildcard);
  return slash == 0 ? std::string("/") : std::string(entry.substr(0, slash));
}

}  // namespace

std::vector<std::string> agent_writable_folders(std::string_view transfer_dir,
                                                std::span<const std::string> write_allow) {
  std::vector<std::string> folders;
  const auto add = [&folders](std::string place) {
    if (std::ranges::find(folders, place) == folders.end()) folders.push_back(std::move(place));
  };
  if (!transfer_dir.empty()) add(resolve_links(clean(transfer_dir)));
  for (const auto& entry : write_allow) {
    if (!entry.starts_with('/')) continue;
    add(resolve_links(clean(folder_before_wildcard(entry))));
  }
  return folders;
}

}  // namespace tool::shell
