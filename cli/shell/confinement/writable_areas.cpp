/*
 * Turns the transfer folder and the write patterns into a list of areas of which none lies within
 * another. expand walks the file system along a pattern one name at a time and adds what it
 * arrives at to a shared list. writable_areas then sorts that list and keeps an area only when
 * none kept before holds it, which is right only in the sorted order.
 */
#include "cli/shell/confinement/writable_areas.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "cli/shell/file_gate/path_glob.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// A policy with more than this many matching folders is met only this far.
constexpr std::size_t kMostAreas = 512;

// An escaped character is stepped over, so `\*` counts as a literal star.
bool has_wildcard(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      ++i;
    } else if (name[i] == '*' || name[i] == '?' || name[i] == '[') {
      return true;
    }
  }
  return false;
}

// A backslash at the very end has nothing to escape and stays.
std::string unescaped(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) ++i;
    out.push_back(name[i]);
  }
  return out;
}

// stat follows links, so a link to a folder counts as one; a path that cannot be looked up does
// not.
bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Only a name pattern that starts with a literal dot matches a hidden name.
bool matches_hidden_names(std::string_view name) { return name.starts_with('.') || name.starts_with("\\."); }

// `names` from `at` on, below `folder` (which exists).
void expand(const std::string& folder, const std::vector<std::string_view>& names, std::size_t at,
            std::vector<WritableArea>& areas) {
  if (areas.size() >= kMostAreas) return;
  // Reached once a literal last name has been added: it yields an area only when it is an existing
  // regular file, so a folder named without a wildcard yields none.
  if (at == names.size()) {
    if (is_file(folder)) areas.push_back({resolve_links(folder)});
    return;
  }
  const auto name = names[at];
  const bool last = at + 1 == names.size();
  if (!has_wildcard(name)) {
    const auto next = child_path(folder, unescaped(name));
    // The last name goes on unchecked because the next call tests it as a file; one before it must
    // be a folder to be walked through.
    if (last || is_folder(next)) expand(next, names, at + 1, areas);
    return;
  }
  if (last) {
    areas.push_back({resolve_links(folder), matches_hidden_names(name)});
    return;
  }
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    if (glob_matches(name, entry_name) && is_folder(child_path(folder, entry_name))) matches.push_back(child_path(folder, entry_name));
  }
  ::closedir(listing);
  // Sorted so that which areas fit under kMostAreas does not hang on the order readdir gives.
  std::ranges::sort(matches);
  for (const auto& match : matches) expand(match, names, at + 1, areas);
}

}  // namespace

bool area_holds(const WritableArea& outer, const WritableArea& inner) {
  if (!is_within(inner.path, outer.path)) return false;
  if (outer.hidden_entries) return true;
  if (inner.path == outer.path) return !inner.hidden_entries;
  const auto below = path_components(std::string_view(inner.path).substr(outer.path.size()));
  return !below.empty() && !below.front().starts_with('.');
}

std::vector<WritableArea> writable_areas(std::string_view transfer_dir, const std::vector<std::string>& write_allow) {
  std::vector<WritableArea> areas;
  if (!transfer_dir.empty() && is_folder(std::string(transfer_dir))) areas.push_back({resolve_links(clean(transfer_dir))});
  for (const auto& pattern : write_allow) {
    // A pattern that is empty, relative or malformed is passed over, and the others still count.
    if (pattern.empty() || pattern[0] != '/' || !glob_is_well_formed(pattern)) continue;
    expand("/", path_components(pattern), 0, areas);
  }
  // A folder before what lies below it, and one open whole before itself without its
  // hidden entries.
  std::ranges::sort(areas, [](const WritableArea& a, const WritableArea& b) {
    return a.path != b.path ? a.path < b.path : a.hidden_entries > b.hidden_entries;
  });
  std::vector<WritableArea> outermost;
  for (auto& area : areas) {
    // A holder has the same path or a leading part of it, so it was met earlier; an exact
    // duplicate is held by its first copy and dropped.
    if (std::ranges::none_of(outermost, [&](const WritableArea& kept) { return area_holds(kept, area); })) {
      outermost.push_back(std::move(area));
    }
  }
  return outermost;
}

}  // namespace tool::shell
