// Starting a program with chosen descriptors as its 0, 1, 2, … and nothing else of
// this process: the launcher starts the agent's commands on the daemon's pipes this way,
// and the daemon starts bubblewrap with the launcher's control socket at 3.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tool::shell {

struct DescriptorSpawn {
  // A path starts that file; a bare name is looked up in PATH.
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::optional<std::filesystem::path> working_dir;
  // descriptors[i] becomes the child's descriptor i; -1 there is the null device.
  std::vector<int> descriptors;
};

// The child heads a process group of its own, with no signal blocked and every signal
// at its default, in this process's environment. The error is an errno value.
std::expected<pid_t, int> spawn_with_descriptors(const DescriptorSpawn& spawn);

}  // namespace tool::shell
