// The daemon follows the file policy between commands too: once the user changes what
// the agent may write, the command namespace is made anew within a moment, and what
// commands left running with a right the user took back ends with the old one. So too
// when a masked place was replaced or made since the namespace was made.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>

#include "cli/shell/confinement/confinement.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::bridge {

inline constexpr std::chrono::milliseconds kFilePolicyLookEvery{500};

// Looks at `file` every `period` until `stop`; each change is read into `files` and its
// write list handed to `confinement`.
void follow_file_policy(std::stop_token stop, const std::filesystem::path& file, shell::FilePolicy& files,
                        shell::Confinement& confinement, std::chrono::milliseconds period = kFilePolicyLookEvery);

}  // namespace tool::bridge
