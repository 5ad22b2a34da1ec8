// The launcher: the one program the agent shell starts inside its command namespace.
// It waits on its control socket for commands and starts each one there, so the
// namespace is made once per daemon rather than once per command. Each command comes
// as three descriptors passed over the control socket: a stream socket of its own that
// carries the request and, back, how the command ended, and the daemon's pipes for its
// standard output and error. The daemon shutting its side of the socket down stops the
// command. One thread serves every command. The launcher is the first process of the
// namespace's own process namespace: nothing inside can signal it, nor (as it is not
// dumpable) trace it or take its descriptors; it reaps whatever is orphaned there, and
// when it ends (its control socket closed) the kernel ends everything left in the
// namespace.
#pragma once

#include <string_view>

namespace tool::shell {

// The tool runs as the launcher when this is its only argument.
inline constexpr std::string_view kLauncherArgument = "__command-namespace-launcher";
// Where the launcher finds its control socket (a SOCK_SEQPACKET socket).
inline constexpr int kLauncherControlFd = 3;
// The one message the launcher sends on its control socket: it is up and waiting.
inline constexpr char kLauncherReady = 'R';

// Serves until the control socket closes; the answer is the process's exit status.
int run_confinement_launcher();

}  // namespace tool::shell
