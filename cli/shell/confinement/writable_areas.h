// The places a command in the namespace may write: the transfer folder and what the
// file policy's write list names, as far as a mount can follow it. A pattern's
// wildcards in folder names are matched against the folders that exist; a wildcard in
// its last name makes the folder that holds the matches writable, but for its own
// hidden entries (names that start with ".") unless that name starts with a literal "."
// itself: as in the shell, only a pattern that names the dot matches them. A pattern without
// wildcards makes only that one existing file writable (as the file gate allows only
// that path). What does not exist yet gets nothing: the next change of the policy, or
// of the folders, is met when the namespace is made again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

struct WritableArea {
  std::string path;  // clean, absolute and resolved
  // False: the folder's own entries whose names start with "." stay read-only (what lies
  // below its other entries is writable, hidden or not).
  bool hidden_entries = true;

  bool operator==(const WritableArea&) const = default;
};

// Whether everything `inner` opens, `outer` opens too.
bool area_holds(const WritableArea& outer, const WritableArea& inner);

// Sorted by path, none held by another.
std::vector<WritableArea> writable_areas(std::string_view transfer_dir, const std::vector<std::string>& write_allow);

}  // namespace tool::shell
