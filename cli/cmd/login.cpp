#include "cli/cmd/commands.h"

#include "cli/config/paths.h"
#include "cli/config/public_server.h"

namespace tool::cmd {

Command login_command() {
  return Command{
      .name = "login",
      .args_usage = "[bundle]",
      .short_help = "Log in: --sso (device code), save a kestrelon_<bundle> from your agent, or exchange a --jwt.",
      .long_help =
          "Log in: --sso (device code), save a kestrelon_<bundle> from your agent, or exchange a --jwt.\n\n"
          "Three ways:\n"
          "  --sso          device-code sign-in for machines without a browser: prints a code and\n"
          "                 a URL to open anywhere\n"
          "  --jwt <token>  exchanges a sign-in token for a bundle (used by the desktop app)\n"
          "  <bundle>       saves a bundle text your agent gave you, as a word or on stdin\n\n"
          "--enable-shell and --enable-files apply only to the two sign-in ways (the desktop app\n"
          "passes both); a bundle carries its own capabilities.\n\n"
          "The login is saved to " +
          config::identity_file().native() + " with mode 0600.",
      .flags = {toggle_flag("sso", "sign in via the device-code flow (prints a code + URL; no local browser needed)"),
                text_flag("jwt", "SSO access token to exchange for a bundle (used by the desktop app)"),
                text_flag("domain", "kr-chatroom gateway to sign in against", config::public_chatroom_url()),
                toggle_flag("enable-shell", "request the shell capability (lets agent-shell run commands on this machine)"),
                toggle_flag("enable-files",
                            "request the files capability (lets the agent read/write files via agent-shell)")},
      .args = ArgRule::at_most(1),
      .run = not_built,
  };
}

}  // namespace tool::cmd
