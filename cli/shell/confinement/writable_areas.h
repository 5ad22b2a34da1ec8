// The places a command in the namespace may write: the transfer folder and what the
// file policy's write list names, as far as a mount can follow it. A pattern's
// wildcards in folder names are matched against the folders that exist; a wildcard in
// its last name makes the folder that holds the matches writable; a pattern without
// wildcards makes only that one existing file writable (as the file gate allows only
// that path). What does not exist yet gets nothing: the next change of the policy, or
// of the folders, is met when the namespace is made again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// Clean, absolute and resolved; sorted, none within another.
std::vector<std::string> writable_areas(std::string_view transfer_dir, const std::vector<std::string>& write_allow);

}  // namespace tool::shell
