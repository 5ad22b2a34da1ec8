// Stopping one of the tool's daemons: SIGTERM to the process proven alive by its pid
// file's lock, up to 10 s for it to end, then SIGKILL; the pid file is removed after.
#pragma once

#include <string>
#include <string_view>

#include "cli/cmd/command.h"

namespace tool::cmd {

struct StopTexts {
  std::string no_pidfile;  // printed when no pid file names a daemon
  std::string stopped;     // printed once the daemon is gone
};

Result stop_daemon(std::string_view agent_id, const StopTexts& texts);

}  // namespace tool::cmd
