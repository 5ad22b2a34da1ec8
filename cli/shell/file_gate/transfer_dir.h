// The transfer folder as the agent-shell start leaves it for the daemon: made when
// missing, otherwise kept exactly as the user keeps it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tool::shell {

// Creates a missing `folder` (and missing parents) with mode 0755; creation failures are
// left to the daemon, which then simply finds no folder. An existing folder's mode is
// never changed. Everything in the folder is open to the agent, so a symbolic link there
// must lead below `home`, also when what it names does not exist yet; one leading
// anywhere else is refused, as is a file (or a link to one) in the folder's place.
std::expected<void, std::string> prepare_transfer_dir(const std::filesystem::path& folder,
                                                      const std::filesystem::path& home);

}  // namespace tool::shell
