// The controlled browser's process and its debugging port: starting it in a process
// group of its own with nothing on its standard streams, seeing whether it still runs,
// ending the whole group, and asking the port whether it answers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace app::browser {

// Starts `program` with `args`, its own process group led by it; the pid or the system's text.
std::expected<pid_t, std::string> launch(const std::string& program, const std::vector<std::string>& args);

// True while the child has not ended (a child that ended stays unreaped, so its pid and
// group cannot be taken by another process yet).
bool still_runs(pid_t pid);

// The exit status text of a child that ended ("exit status 1", "signal 9"), reaping it.
std::string reap(pid_t pid);

// SIGTERM to the group, up to `grace` for the leader to end, SIGKILL to what is left of
// the group, then the leader reaped.
void end_group(pid_t pid, std::chrono::milliseconds grace);

// Something accepts connections on 127.0.0.1:port.
bool port_open(std::uint16_t port);

// GET http://127.0.0.1:port/json/version answers 200 with a JSON object.
bool answers_version(std::uint16_t port);

}  // namespace app::browser
