// Wallet security and routing rules.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> wallet_security_commands() {
  return {
      not_built("cadenzo_rules_dismiss", Kind::async, Owner::wallet_security),
      not_built("cadenzo_rules_replace", Kind::async, Owner::wallet_security),
      not_built("cadenzo_rules_status", Kind::async, Owner::wallet_security),
      not_built("wallet_2fa_disable", Kind::async, Owner::wallet_security, {{"code", "text"}}),
      not_built("wallet_2fa_regenerate_backup_codes", Kind::async, Owner::wallet_security),
      not_built("wallet_2fa_setup_totp", Kind::async, Owner::wallet_security),
      not_built("wallet_2fa_status", Kind::async, Owner::wallet_security),
      not_built("wallet_2fa_verify_totp", Kind::async, Owner::wallet_security, {{"code", "text"}}),
      not_built("wallet_verify_2fa", Kind::async, Owner::wallet_security, {{"code", "text"}}),
  };
}

}  // namespace app::commands
