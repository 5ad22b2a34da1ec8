// The launcher: the one program the agent shell starts inside its command namespace.
// It waits on its control socket for commands and starts each one there, so the
// namespace is made once per daemon rather than once per command. Each command comes
// as three descriptors passed over the control socket: a stream socket of its own that
// carries the request and, back, how the command ended, and the daemon's pipes for its
// standard output and error. The daemon shutting its side of the socket down stops the
// command. One thread serves every command. The launcher is the first process of the
// namespace's own process namespace: nothing inside can signal it, nor (as it is not
// dumpable) trace it or take its descriptors, and when it ends (its control socket
// closed) the kernel ends everything left in the namespace.
//
// Nothing a command starts outlives it. The command's first process reaps what its
// descendants orphan (setsid, a double fork), so that all it started stays below it
// while it runs; once it has ended, what it left comes to the launcher, which ends
// every process that reaches it so, before the command's end is answered.
//
// The launcher holds the namespace to its bounds (command_bounds.h): every command has
// the memory limit and, where the kernel counts it, the process limit; where the kernel
// would not count (the daemon runs as root), the process namespace's numbers are
// bounded instead. While commands run, the launcher counts the namespace's processes a
// few times a second; once the namespace is full, the command holding the most of them
// ends with that reason.
//
// The launcher alone keeps the right to mount in the namespace (a user namespace of its
// own, launcher_bounds.h), for one use: holding a repository while git runs in it
// (repository_holds.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// The tool runs as the launcher when this is its first argument; its bounds follow
// (command_bounds.h).
inline constexpr std::string_view kLauncherArgument = "__command-namespace-launcher";
// Where the launcher finds its control socket (a SOCK_SEQPACKET socket).
inline constexpr int kLauncherControlFd = 3;
// The one message the launcher sends on its control socket: it is up and waiting.
inline constexpr char kLauncherReady = 'R';

// Serves until the control socket closes; the answer is the process's exit status.
int run_confinement_launcher(const std::vector<std::string>& args);

}  // namespace tool::shell
