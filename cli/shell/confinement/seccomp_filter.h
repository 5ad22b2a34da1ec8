// The system-call filter every command in the namespace (and its launcher) runs under.
// A filter sees a call's number and its plain arguments, never what they point to, so
// each rule refuses the calls whose arguments it cannot read along with the harmful ones:
// - Unix sockets: the namespace shares the host's network, so abstract Unix sockets
//   (which belong to the network namespace, not to any file) would be in reach: the
//   session bus, a display server and other programs' private channels listen there,
//   and a datagram socket may send to any of them, or to any path socket (the journal,
//   syslog, the service manager's notify socket). A filter cannot read the address a
//   `connect` or `sendto` names, so a command gets no Unix socket that can address
//   anyone: none of its own making (socket(AF_UNIX, …)), and of socket pairs only the
//   connected stream and packet kinds, which programs use between their own processes
//   and whose sends go to the pair's other end whatever address they name.
// - io_uring, whole: it makes and connects sockets without the calls the filter sees.
// - The kernel's key store (add_key, request_key, keyctl): the daemon's session
//   keyring, which commands inherit, may hold the user's keys.
// - Setuid and setgid: where the daemon runs as root a file a command makes belongs to
//   root outside, so a mode carrying these bits is refused to every call that sets or
//   creates with one (chmod and its kin, open, creat, mknod), and openat2, whose
//   mode lies behind a pointer, is refused whole. So is writing extended attributes,
//   whose name lies behind a pointer too: a command in a user namespace of its own could
//   otherwise give a file capabilities that hold outside.
// - Another process's resource limits: a command could lower those of the launcher,
//   which every later command inherits, until none can start.
// Integer arguments are compared on the bits the kernel reads, so a value with its
// upper half set cannot pass for another.
#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace tool::shell {

// The compiled filter in a sealed memory file positioned at its start, for bubblewrap's
// --seccomp.
std::expected<base::UniqueFd, std::string> command_filter();

}  // namespace tool::shell
