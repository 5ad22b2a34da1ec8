// The system-call filter every command in the namespace runs under. The namespace
// shares the host's network, so abstract Unix sockets (which belong to the network
// namespace, not to any file) would be in reach: the session bus, a display server and
// other programs' private channels listen there. A filter cannot read the address a
// `connect` names, so it refuses what every such channel needs: a Unix socket of the
// command's own making (socket(AF_UNIX, …)) and a datagram socket pair (whose sends may
// name any address). Connected stream and packet pairs stay, as programs use them
// between their own processes. io_uring is refused whole: it makes and connects
// sockets without the system calls the filter sees.
#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace tool::shell {

// The compiled filter in a sealed memory file positioned at its start, for bubblewrap's
// --seccomp.
std::expected<base::UniqueFd, std::string> command_filter();

}  // namespace tool::shell
