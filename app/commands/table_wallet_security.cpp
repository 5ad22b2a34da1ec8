// Wallet security and routing rules.
#include "app/commands/tables.h"
#include "app/wallet/cadenzo_rules.h"
#include "app/wallet/two_factor.h"

namespace app::commands {

// Builds the two-factor and routing rule rows, all asynchronous and wrapped in service_call, with
// no key marked by in_url. Being separate tasks, setup and verification are not ordered by the
// dispatcher; the page has to wait for one answer before sending the next step.
std::vector<Entry> wallet_security_commands() {
  namespace w = wallet;
  // wallet_2fa_verify_totp and wallet_verify_2fa are separate commands with the same single key,
  // code, so swapping them here would still compile.
  return {
      service_call(async_command<&w::cadenzo_rules_dismiss>("cadenzo_rules_dismiss", Owner::wallet_security)),
      service_call(async_command<&w::cadenzo_rules_replace>("cadenzo_rules_replace", Owner::wallet_security)),
      service_call(async_command<&w::cadenzo_rules_status>("cadenzo_rules_status", Owner::wallet_security)),
      service_call(async_command<&w::wallet_2fa_disable>("wallet_2fa_disable", Owner::wallet_security, {"code"})),
      service_call(async_command<&w::wallet_2fa_regenerate_backup_codes>("wallet_2fa_regenerate_backup_codes",
                                                                         Owner::wallet_security)),
      service_call(async_command<&w::wallet_2fa_setup_totp>("wallet_2fa_setup_totp", Owner::wallet_security)),
      service_call(async_command<&w::wallet_2fa_status>("wallet_2fa_status", Owner::wallet_security)),
      service_call(async_command<&w::wallet_2fa_verify_totp>("wallet_2fa_verify_totp",
                                                             Owner::wallet_security, {"code"})),
      service_call(async_command<&w::wallet_verify_2fa>("wallet_verify_2fa", Owner::wallet_security, {"code"})),
  };
}

}  // namespace app::commands
