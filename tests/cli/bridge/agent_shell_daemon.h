// The real `kestrelon agent-shell --foreground` as a child of a test: its home, state,
// policy and data folders all in one scratch home, no self-update, no stand-in service.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace tool::bridge::testing {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// `binary` run with `extra_env` on top; the login and the policies are the caller's to
// write beforehand. Its standard streams are the child's pipes (the log on standard error).
std::expected<base::process::PipedChild, std::string> start_agent_shell(const std::filesystem::path& binary, const std::filesystem::path& home,
                                            const EnvList& extra_env = {});

// SIGTERM, then its group's SIGKILL when it has not ended within five seconds.
void stop_agent_shell(const base::process::PipedChild& daemon);

}  // namespace tool::bridge::testing
