/*
 * Runs two-factor authentication per user: set-up of a key, its confirmation by a code, backup
 * codes, and short-lived action tokens earned with a code. Each route goes through for_user, which
 * finds the user from the bearer token and holds the accounts' mutex while the handler works. A
 * key starts as pending and counts only after verify-setup has accepted a code made with it. The
 * query methods at the end take the same mutex, so other code can ask about an account or an
 * action token.
 */
#include "devservice/two_factor_routes.h"

#include <openssl/rand.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/time.h"
#include "devservice/live_token.h"
#include "devservice/totp.h"

namespace devservice {

namespace {

using nlohmann::json;

constexpr std::size_t kBackupCodes = 8;
// Leaves out I, O, 0 and 1, which are easily misread. With 32 characters, which divide 256 evenly,
// the modulo below favours none of them.
constexpr std::string_view kBackupAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
  return bytes;
}

std::set<std::string> new_backup_codes() {
  std::set<std::string> codes;
  // Counts distinct codes: a repeated one is dropped by the set and the loop draws another, so the
  // result holds exactly kBackupCodes entries of eight characters.
  while (codes.size() < kBackupCodes) {
    std::string code;
    for (unsigned char byte : random_bytes(8)) code += kBackupAlphabet[byte % kBackupAlphabet.size()];
    codes.insert(std::move(code));
  }
  return codes;
}

Reply refused(std::string_view why) { return json_reply(400, {{"error", why}}); }

// The request's "code" text, when the body is {"code": text}.
std::optional<std::string> code_of(const RecordedRequest& request) {
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends as nullopt like a wrong shape.
  const auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("code") || !body["code"].is_string()) return std::nullopt;
  return body["code"].get<std::string>();
}

}  // namespace

// The handlers, friends of the state they change.
struct TwoFactorRoutes {
  using Account = TwoFactorAccounts::Account;
  using Handler = std::function<Reply(const RecordedRequest&, const std::string& user, TwoFactorAccounts&, Account&)>;

  // Adapts a handler to the server's form. The token is checked before any state is touched; then
  // a first call creates the user's default account. Handlers run with the mutex held, so they
  // must not call enabled or token_problem, which lock it too.
  static devservice::Handler for_user(std::shared_ptr<TwoFactorAccounts> accounts, Handler handler) {
    return [accounts, handler = std::move(handler)](const RecordedRequest& request) {
      const auto claims = live_bearer_claims(request);
      if (!claims) return json_reply(401, {{"error", "invalid access token"}});
      const std::string user = user_of(*claims);
      const std::lock_guard lock(accounts->mutex_);
      return handler(request, user, *accounts, accounts->accounts_[user]);
    };
  }

  // A TOTP code of `key` for this step or one either side, newer than the last one taken.
  static bool take_totp(Account& account, const std::string& key, std::string_view code) {
    const std::int64_t now = base::time::now_s();
    for (std::int64_t offset : {-1, 0, 1}) {
      // At second 100 the three times are 70, 100 and 130, which fall in steps 2, 3 and 4.
      const std::int64_t at = now + offset * totp::kStepSeconds;
      const std::int64_t step = at / totp::kStepSeconds;
      // Skipping steps up to last_step makes each code work once. After step 3 is taken, codes of
      // steps 2 and 3 are refused and only a later one passes.
      if (step <= account.last_step || totp::code_at(key, at) != code) continue;
      account.last_step = step;
      return true;
    }
    return false;
  }

  // Takes the request's code (TOTP or an unused backup code) of an account that has
  // two-factor on; otherwise the refusal.
  static std::optional<Reply> refuse_code(const RecordedRequest& request, Account& account) {
    const auto code = code_of(request);
    if (!code) return refused("body must be {\"code\": text}");
    if (!account.enabled) return refused("two-factor authentication is off");
    // A matching backup code is used up here, and the TOTP check is then skipped, so last_step
    // stays unchanged. A code that matches nothing removes nothing.
    const bool backup = account.backup_codes.erase(*code) > 0;
    if (!backup && !take_totp(account, account.key, *code)) return refused("invalid verification code");
    return std::nullopt;
  }

  static json codes_json(const std::set<std::string>& codes) { return json(std::vector<std::string>(codes.begin(), codes.end())); }

  static void install(Server& server, const std::shared_ptr<TwoFactorAccounts>& accounts) {
    const std::string base = "/account/v1/private/2fa";
    server.handle("GET", base + "/status", for_user(accounts, [](const RecordedRequest&, const std::string&,
                                                                 TwoFactorAccounts&, Account& account) {
                    // A set-up still waiting for its code reports totp_configured false, because
                    // only the confirmed key is looked at.
                    json status{{"enabled", account.enabled}, {"totp_configured", !account.key.empty()}};
                    if (account.enabled) {
                      status["method"] = "totp";
                      status["enabled_at"] = account.enabled_at;
                      status["backup_codes_remaining"] = account.backup_codes.size();
                    }
                    return json_reply(200, status);
                  }));
    server.handle("POST", base + "/totp/setup", for_user(accounts, [](const RecordedRequest&, const std::string& user,
                                                                      TwoFactorAccounts&, Account& account) {
                    if (account.enabled) return json_reply(409, {{"error", "two-factor authentication is already on"}});
                    // Calling set-up again replaces the pending key, so codes from the earlier
                    // secret stop matching. Twenty bytes are 160 bits, which make exactly 32
                    // Base32 characters.
                    account.pending_key = random_bytes(20);
                    const std::string secret = totp::base32_encode(account.pending_key);
                    return json_reply(200, {{"secret", secret},
                                            {"uri", "otpauth://totp/Kestrelon:" + user + "?secret=" + secret +
                                                        "&issuer=Kestrelon&algorithm=SHA1&digits=6&period=30"}});
                  }));
    server.handle("POST", base + "/totp/verify-setup", for_user(accounts, [](const RecordedRequest& request,
                                                                             const std::string&, TwoFactorAccounts&,
                                                                             Account& account) {
                    const auto code = code_of(request);
                    if (!code) return refused("body must be {\"code\": text}");
                    if (account.enabled) return refused("two-factor authentication is already on");
                    if (account.pending_key.empty()) return refused("no set-up in progress");
                    // Checks the pending key, since account.key is still empty. The accepted step
                    // is remembered, so the same code can't be used again for verify-action.
                    if (!take_totp(account, account.pending_key, *code)) return refused("invalid verification code");
                    // Moves the key into force and empties the pending one in a single step.
                    account.key = std::exchange(account.pending_key, {});
                    account.enabled = true;
                    account.enabled_at = "2026-01-01T00:00:00Z";
                    account.backup_codes = new_backup_codes();
                    // The plain codes are returned here and by the backup-codes route; status
                    // gives only how many remain.
                    return json_reply(200, {{"success", true}, {"backup_codes", codes_json(account.backup_codes)}});
                  }));
    server.handle("POST", base + "/verify-action", for_user(accounts, [](const RecordedRequest& request,
                                                                         const std::string& user,
                                                                         TwoFactorAccounts& state, Account& account) {
                    // This also consumes the code, so each action token costs a fresh TOTP code or
                    // one backup code.
                    if (auto refusal = refuse_code(request, account)) return *refusal;
                    const std::string token = "act_" + base::sha256::hex_of(random_bytes(16)).substr(0, 32);
                    // The token is stored with its user, and token_problem accepts it for that
                    // user alone.
                    state.tokens_[token] = {user, base::time::now_s() + state.token_lifetime_.count()};
                    return json_reply(200, {{"action_token", token}});
                  }));
    server.handle("DELETE", base, for_user(accounts, [](const RecordedRequest& request, const std::string& user,
                                                         TwoFactorAccounts& state, Account& account) {
                    if (auto refusal = refuse_code(request, account)) return *refusal;
                    // Back to a default account: the key, a pending key and the backup codes all
                    // go, so turning two-factor on again needs a new set-up.
                    account = Account{};
                    // Tokens live outside the account, so they need their own removal; otherwise
                    // they would stay valid until they expired.
                    std::erase_if(state.tokens_, [&](const auto& entry) { return entry.second.user == user; });
                    return json_reply(200, {{"success", true}});
                  }));
    server.handle("POST", base + "/backup-codes", for_user(accounts, [](const RecordedRequest&, const std::string&,
                                                                        TwoFactorAccounts&, Account& account) {
                    if (!account.enabled) return refused("two-factor authentication is off");
                    // Replaces the whole set, so unused codes from before stop working.
                    account.backup_codes = new_backup_codes();
                    return json_reply(200, {{"backup_codes", codes_json(account.backup_codes)}});
                  }));
  }
};

bool TwoFactorAccounts::enabled(const std::string& user) const {
  const std::lock_guard lock(mutex_);
  // Looks up without indexing, which would add an account for a user never seen; such a user
  // simply counts as off.
  const auto found = accounts_.find(user);
  return found != accounts_.end() && found->second.enabled;
}

// An empty result means the token is good. A token of another user gets the same answer as an
// unknown one, and one is expired from the very second of expires_at. Checking does not use the
// token up.
std::string TwoFactorAccounts::token_problem(const std::string& user, std::string_view token) const {
  const std::lock_guard lock(mutex_);
  if (token.empty()) return "action token required";
  const auto found = tokens_.find(std::string(token));
  if (found == tokens_.end() || found->second.user != user) return "unknown action token";
  if (base::time::now_s() >= found->second.expires_at) return "action token expired";
  return {};
}

void install_two_factor_routes(Server& server, std::shared_ptr<TwoFactorAccounts> accounts) {
  TwoFactorRoutes::install(server, accounts);
}

}  // namespace devservice
