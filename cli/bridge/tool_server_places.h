// The places the daemon's tool servers may not come from, under the file policy in
// force at each start: the tool's own folder and every folder the agent can write.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "cli/mcp/server_launch.h"
#include "cli/runtime/daemon.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::bridge {

// `tool_binary` is the running binary, or why it is unknown (then every server is
// refused with that reason). Its folder is off limits when this user can write it: a
// folder only root can change is no place the agent could plant a program. With
// `yolo` nothing is off limits: the agent can write anywhere, and servers run as listed.
mcp::OffLimitsSource tool_server_off_limits(shell::FilePolicy& file_policy,
                                            std::expected<std::filesystem::path, runtime::RuntimeError> tool_binary,
                                            bool yolo);

}  // namespace tool::bridge
