#include <fmt/format.h>

#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/identity/identity_file.h"

namespace tool::cmd {

namespace {

// A file that is there but unreadable or damaged is removed all the same: logging out
// must never be blocked by the very file it clears.
Result run_logout(const Invocation&) {
  const auto path = config::identity_file();
  if (auto loaded = identity::load_identity(path);
      !loaded && loaded.error().kind == identity::IdentityFileError::Kind::not_found) {
    fmt::print("not logged in; nothing to do.\n");
    return {};
  }
  if (auto cleared = identity::clear_identity(path); !cleared) {
    return std::unexpected(CommandError{cleared.error().message});
  }
  fmt::print("  ✓ removed {}\n", path.native());
  fmt::print("  · the VKR key on your zelto is still valid until you revoke it via:\n");
  fmt::print("        @agent revoke cli key <prefix>\n");
  return {};
}

}  // namespace

Command logout_command() {
  return Command{
      .name = "logout",
      .short_help = "Remove the local CLI identity. Does NOT revoke the VKR key on zelto.",
      .long_help = "Remove the local CLI identity. Does NOT revoke the VKR key on zelto.\n\n"
                   "The key stays valid on your agent's side, and anyone holding the bundle text can log\n"
                   "in again, until you revoke it from your agent's chat.",
      .args = ArgRule::any(),
      .run = run_logout,
  };
}

}  // namespace tool::cmd
