/*
 * Uploads one local file, handing the transfer a stop token from the shutdown wrapper so that a
 * shutdown request can reach it. Failures come back as command errors with a "push: " prefix.
 */
#include <stop_token>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cmd/commands.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/transfer/transfer_clients.h"

namespace tool::cmd {

namespace {

Result run_push(const Invocation& invocation) {
  auto pushed = runtime::with_shutdown_stop([&](std::stop_token stop) {
    // The --as value is passed on even when it is empty. Unlike run_pull, this handler does not
    // work out the default name; that is left to push_file.
    return transfer::push_file(stop, invocation.args().at(0), invocation.text("as"));
  });
  if (!pushed) return std::unexpected(CommandError{"push: " + pushed.error()});
  return {};
}

}  // namespace

Command push_command() {
  return Command{
      .name = "push",
      .args_usage = "<file>",
      .short_help = "Upload a local file to your agent's workspace (workspace/uploads/).",
      .long_help =
          "Upload a local file to your agent's workspace (workspace/uploads/).\n\n"
          "The file lands at workspace/uploads/<name> on the agent. It streams disk to disk\n"
          "without passing through the chat, so large binary files work. Needs a login with the\n"
          "files capability.",
      .flags = {text_flag("as", "filename to save as under workspace/uploads/ (default: source basename)")},
      .args = ArgRule::exactly(1),
      .run = run_push,
  };
}

}  // namespace tool::cmd
