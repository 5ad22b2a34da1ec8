// The account API's two-factor routes ("/account/v1/private/2fa"), with real TOTP codes
// (totp.h) and per-user state in memory. Every route needs a live bearer access token.
//
//   GET    /status            {"enabled","method","enabled_at","backup_codes_remaining","totp_configured"}
//   POST   /totp/setup        {"secret","uri"}: a new key, pending until confirmed; 409 when on
//   POST   /totp/verify-setup {"code"} → {"success":true,"backup_codes":[8 codes]}; turns it on
//   POST   /verify-action     {"code"} (TOTP or an unused backup code) → {"action_token"}
//   DELETE /                  {"code"} → {"success":true}; turns it off
//   POST   /backup-codes      {} → {"backup_codes":[8 new codes]}
// A TOTP code is taken for the current step and one either side, each step once only
// (a code used again is refused as replayed); a backup code is used up. Refusals are
// 400 {"error": …} and never repeat the code.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

// Who has two-factor authentication on, and the action tokens handed out, shared with
// the routes the tokens guard (wallet_routes.h).
class TwoFactorAccounts {
 public:
  explicit TwoFactorAccounts(std::chrono::seconds action_token_lifetime = std::chrono::minutes(5))
      : token_lifetime_(action_token_lifetime) {}

  bool enabled(const std::string& user) const;
  // Empty when the token may be used by `user` now, else why not ("missing", "expired"…).
  std::string token_problem(const std::string& user, std::string_view token) const;

 private:
  friend struct TwoFactorRoutes;
  struct Account {
    bool enabled = false;
    std::string pending_key;  // raw key bytes of an unconfirmed set-up
    std::string key;
    std::int64_t last_step = -1;
    std::set<std::string> backup_codes;
    std::string enabled_at;
  };
  struct Token {
    std::string user;
    std::int64_t expires_at = 0;  // unix seconds; usable while now < expires_at
  };

  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;  // by user
  std::map<std::string, Token> tokens_;
  std::chrono::seconds token_lifetime_;
};

void install_two_factor_routes(Server& server, std::shared_ptr<TwoFactorAccounts> accounts);

}  // namespace devservice
