// The short texts the status views share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tool::cmd {

// "EXPIRED" for 0 or less, else whole hours and two-digit minutes: 3725 gives "1h02m".
std::string ttl_text(std::int64_t seconds);

// "stopped", "running pid=N" or "stale pid=N" from the agent's pid file and its lock.
std::string daemon_status(std::string_view agent_id);

}  // namespace tool::cmd
