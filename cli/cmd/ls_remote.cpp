/*
 * Fetches the listing of the agent's upload folder and prints it as a JSON array or as aligned
 * text rows. The fetch runs inside a shutdown wrapper that supplies its stop token, and a failed
 * fetch returns an error before either format is started.
 */
#include <stop_token>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cmd/commands.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/transfer/transfer_clients.h"

namespace tool::cmd {

namespace {

Result run_ls_remote(const Invocation& invocation) {
  auto files = runtime::with_shutdown_stop([](std::stop_token stop) { return transfer::list_remote(stop); });
  if (!files) return std::unexpected(CommandError{"ls-remote: " + files.error()});
  if (invocation.toggle("json")) {
    // Starting from an explicit array makes an empty listing print as [] instead of null, and the
    // ordered type keeps path, size and mtime in that order.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& file : *files) out.push_back({{"path", file.path}, {"size", file.size}, {"mtime", file.mtime}});
    // The replace handler turns invalid UTF-8 in a file name into the replacement character; the
    // default handler would throw.
    fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return {};
  }
  if (files->empty()) {
    fmt::print("(no files in workspace/uploads/)\n");
    return {};
  }
  for (const auto& file : *files) fmt::print("{:>10}  {}  {}\n", file.size, file.mtime, file.path);
  return {};
}

}  // namespace

Command ls_remote_command() {
  return Command{
      .name = "ls-remote",
      .short_help = "List files in your agent's workspace/uploads/ (folder-sync downlink).",
      .long_help =
          "List files in your agent's workspace/uploads/ (folder-sync downlink).\n\n"
          "Shows each file's relative path, size and modification time, so a sync client can\n"
          "decide what to pull.",
      .flags = {toggle_flag("json", "emit the listing as JSON (for sync clients)")},
      .args = ArgRule::none(),
      .run = run_ls_remote,
  };
}

}  // namespace tool::cmd
