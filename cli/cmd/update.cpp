/*
 * Implements the update command as a thin layer over update::run_update: flags become the request,
 * and the running build's version and standard output go in beside them. The update's error text
 * is passed on unchanged as the command's error.
 */
#include "cli/cmd/commands.h"

#include "cli/build_version.h"
#include "cli/config/public_server.h"
#include "cli/update/run_update.h"

namespace tool::cmd {

namespace {

// --force is accepted and changes nothing: an identical build is never worth a swap,
// and a different one is swapped without it.
Result run_update(const Invocation& invocation) {
  // The first argument holds what the user chose, the second what the update needs to know of its
  // surroundings. self_path, restart and probe are left unset here, so this command supplies no
  // replacement for them.
  auto done = update::run_update({.server = invocation.text("server"), .check_only = invocation.toggle("check")},
                                 {.running_version = std::string(build_version()),
                                  .self_path = std::nullopt,
                                  .restart = {},
                                  .probe = {},
                                  .out = stdout});
  if (!done) return std::unexpected(CommandError{std::move(done.error())});
  return {};
}

}  // namespace

Command update_command() {
  // The server flag's default is worked out when this command object is built, not when the update
  // runs.
  return Command{
      .name = "update",
      .short_help = "Download a fresher kestrelon binary from kr-chatroom and restart.",
      .long_help =
          "Download a fresher kestrelon binary from kr-chatroom and restart.\n\n"
          "Checks /kestrelon-<os>-<arch> on the server, verifies the bytes, replaces the binary\n"
          "atomically and re-execs, so the pid (and any daemon's pid file) stays valid. The\n"
          "daemons run the same step at start and every 6 hours.",
      .flags = {text_flag("server", "kr-chatroom base URL (source of the updated binary)",
                          config::public_chatroom_url()),
                toggle_flag("check", "only report what would happen; do not swap the binary"),
                toggle_flag("force", "swap even when hashes match (unusual; mainly for testing)")},
      .args = ArgRule::any(),
      .run = run_update,
  };
}

}  // namespace tool::cmd
