// Session and sign-in: the session status, the tool's identity and pairing.
#include "app/commands/tables.h"
#include "app/session/session_commands.h"

namespace app::commands {

std::vector<Entry> session_commands() {
  return {
      sync_command<&session::chat_refresh_status>("chat_refresh_status", Owner::store),
      sync_command<&session::identity_get>("identity_get", Owner::store),
      sync_command<&session::identity_sso_begin>("identity_sso_begin", Owner::store),
      blocking(async_command<&session::identity_pair>("identity_pair", Owner::store, {"bundle"})),
  };
}

}  // namespace app::commands
