// The stand-in and a scratch home for running the real binary as a room bot: the fake
// vendor programs first in PATH, the stand-in as every service host.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/scratch.h"
#include "cli/tool_run.h"
#include "devservice/chatroom_routes.h"
#include "devservice/server.h"

namespace tool::testing {

class BotStandIn {
 public:
  // Starts the working service; `extra` is added to every run's environment.
  explicit BotStandIn(EnvList extra = {});

  ToolRun tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text = std::nullopt);

  ScratchDir home;
  std::unique_ptr<devservice::Server> server;
  std::shared_ptr<devservice::ChatroomHost> host;

 private:
  EnvList env_;
};

}  // namespace tool::testing
