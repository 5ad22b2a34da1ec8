// The files through which the application sees the tool's agent shell daemon, all in
// the folder cli-shell of the tool's state root and worked out afresh on every call,
// and the liveness test: a daemon runs exactly while a process holds the pid file's
// lock. A pid read from a file whose lock is free may name an unrelated process by now,
// so it is never signalled.
#pragma once

#include <cstdint>
#include <filesystem>

namespace app::agent_shell {

std::filesystem::path shell_dir();
std::filesystem::path pidfile();          // agent.pid, written by the tool
std::filesystem::path logfile();          // agent.log, appended to by the daemon
std::filesystem::path launch_opts_file();  // launch-opts.json, this application's record

// The file's whole text without surrounding white space as a signed 32-bit decimal
// (one leading "+" or "-" allowed); 0 when unreadable, not UTF-8, not a number or out of
// range. Callers treat a value of 0 or less as no daemon.
std::int32_t read_pid(const std::filesystem::path& path);

struct Liveness {
  bool running = false;
  std::int32_t pid = 0;  // the pid read when running, else 0
};

// Reads the pid file and tests its lock.
Liveness liveness();
Liveness liveness(const std::filesystem::path& pid_file);

// True when the liveness test now answers `running`.
bool settled(bool running);

}  // namespace app::agent_shell
