/*
 * Answers the page's session and sign-in commands by handing each to the code that does the work;
 * no state is kept here.
 */
#include "app/session/session_commands.h"

#include "app/session/session_access.h"
#include "app/settings/active_binary.h"
#include "base/log.h"

namespace app::session {

RefreshStatus chat_refresh_status(commands::Context context) { return refresh_status(context.app); }

identity::Identity identity_get() { return identity::read_identity(unix_now()); }

std::string identity_sso_begin(std::shared_ptr<SsoState> sso) {
  // The URL goes back to the page but is left out of the log line.
  std::string url = sso->begin();
  base::log::info("kestrelon_app_lib::session", "SSO login started; opening browser",
                  {{"action", "sso_begin"}, {"outcome", "ok"}});
  return url;
}

std::expected<void, tool::CliError> identity_pair(std::string bundle) {
  // The tool's path is asked for on each call, not remembered.
  return identity::pair_with_bundle(settings::resolve_active_bin(), bundle);
}

}  // namespace app::session
