/*
 * Starts one service per object, installs the working routes on it, and runs the binary with the
 * object's scratch home and an environment that points at that service.
 */
#include "cli/bot/bot_stand_in.h"

#include <stdexcept>

#include "devservice/working_service.h"

namespace tool::testing {

BotStandIn::BotStandIn(EnvList extra) {
  auto started = devservice::Server::start();
  // Thrown because GoogleTest's ASSERT macros cannot be used in a constructor.
  if (!started) throw std::runtime_error(started.error());
  server = std::move(*started);
  host = devservice::install_working_service(*server).chatroom;
  env_ = {{"KESTRELON_DEV_SERVICE", server->origin()},
          {"PATH", std::string(KESTRELON_TEST_DATA) + "/bot/fake_backends:/usr/bin:/bin"},
          {"KRCHILD_NO_SELF_UPDATE", "1"},
          {"TERM", "dumb"}};
  env_.insert(env_.end(), extra.begin(), extra.end());
}

ToolRun BotStandIn::tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text) {
  return run_tool(args, stdin_text, home.path().native(), env_);
}

}  // namespace tool::testing
