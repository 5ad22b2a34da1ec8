/*
 * Downloads one remote file and works out the local name when the user gave none. The transfer
 * runs under the shutdown wrapper's stop token, and its error text gets a "pull: " prefix.
 */
#include <stop_token>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cmd/commands.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/transfer/transfer_clients.h"

namespace tool::cmd {

namespace {

Result run_pull(const Invocation& invocation) {
  const auto& remote = invocation.args().at(0);
  std::string local = invocation.text("out");
  if (local.empty()) {
    const auto slash = remote.find_last_of('/');
    local = slash == std::string::npos ? remote : remote.substr(slash + 1);
  }
  // The lambda borrows remote and local, which both outlive the call because its result is awaited
  // here.
  auto pulled = runtime::with_shutdown_stop([&](std::stop_token stop) { return transfer::pull_file(stop, remote, local); });
  if (!pulled) return std::unexpected(CommandError{"pull: " + pulled.error()});
  return {};
}

}  // namespace

Command pull_command() {
  return Command{
      .name = "pull",
      .args_usage = "<remote-path>",
      .short_help = "Download a file from your agent's workspace/uploads/ to this machine.",
      .long_help =
          "Download a file from your agent's workspace/uploads/ to this machine.\n\n"
          "The remote path is relative to uploads/, as `kestrelon ls-remote` shows it. The\n"
          "content streams disk to disk.",
      .flags = {text_flag("out", "local path to write to (default: the remote basename in the current dir)")},
      .args = ArgRule::exactly(1),
      .run = run_pull,
  };
}

}  // namespace tool::cmd
