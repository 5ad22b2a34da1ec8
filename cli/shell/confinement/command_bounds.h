// How much the agent's commands may grow in their namespace, so that a fork bomb, a
// memory hog or a full /tmp cannot stall the user's machine: the sizes of the
// namespace's own /tmp and /dev/shm, the data one process may hold, and how many
// processes (threads count as processes) the namespace may hold at once. The launcher
// ends the command holding the most of them once the namespace is full, with the
// reason (see confinement_launcher.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tool::shell {

struct CommandBounds {
  std::uint64_t tmp_bytes = 0;     // the namespace's /tmp
  std::uint64_t shm_bytes = 0;     // its /dev/shm
  std::uint64_t memory_bytes = 0;  // data one process may hold (RLIMIT_DATA)
  std::uint64_t processes = 0;     // processes and threads of every command together

  bool operator==(const CommandBounds&) const = default;
};

inline constexpr std::uint64_t kProcessBound = 4096;

// /tmp a quarter of the machine's memory, /dev/shm an eighth, one process's data half;
// 4096 processes.
CommandBounds bounds_for_this_machine();

// What the launcher is told on its command line; the tmpfs sizes go to bubblewrap.
std::vector<std::string> launcher_bound_arguments(const CommandBounds& bounds);
std::expected<CommandBounds, std::string> bounds_from_arguments(const std::vector<std::string>& args);

}  // namespace tool::shell
