// The places the cloud agent can write, now or once the folders they name exist: the
// transfer folder and, for each write_allow entry, the folder it names up to its first
// wildcard (an entry without one names just that path). Everything below one of them
// is the agent's to change, by file frames or by its commands: nothing found there may
// run later outside the confinement. (The command namespace opens no more than these;
// confinement/writable_areas.h says how far a mount can follow each entry today.)
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// `transfer_dir` resolved (empty: none); `write_allow` as the file gate keeps its
// entries (expanded, absolute, clean). Each place comes out with its links resolved, as
// the gate resolves the paths it decides on; repeats are left out, the transfer folder
// comes first. An entry the gate could not make absolute gives nothing.
std::vector<std::string> agent_writable_folders(std::string_view transfer_dir,
                                                std::span<const std::string> write_allow);

}  // namespace tool::shell
