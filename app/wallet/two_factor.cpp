/*
 * Sends the two-factor commands to the account service, one request per command, all built by
 * account_call. Status is a GET without a body; the others send a JSON object, either empty or
 * holding the code. None of them looks up the container id, unlike the policy and export commands.
 * Token refresh and decoding happen in http_request_with_headers, so a repeat after a refresh
 * carries the same code again.
 */
#include "app/wallet/two_factor.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

namespace {

// The code goes out exactly as the page passed it: TOTP and backup codes alike.
template <class Reply>
std::expected<Reply, ChatHttpError> account_call(platform::App& app, std::string_view method, std::string_view path,
                                                 std::optional<nlohmann::json> body) {
  // An absent body and an empty object differ: nullopt sends no body, while an empty object is
  // sent as {}.
  return http_request_with_headers<Reply>(app, base::ServiceHost::Account,
                       {.method = method,
                        .path = std::string(path),
                        .headers = {},
                        .body = body ? std::optional<std::string>(body_text(*body)) : std::nullopt});
}

// The code stays a JSON string, so "012345" keeps its leading zero.
nlohmann::json code_body(std::string code) { return {{"code", std::move(code)}}; }

}  // namespace

std::expected<TwoFaStatusResponse, ChatHttpError> wallet_2fa_status(commands::Context context) {
  return account_call<TwoFaStatusResponse>(context.app, "GET", "/v1/private/2fa/status", std::nullopt);
}

std::expected<TotpSetupResponse, ChatHttpError> wallet_2fa_setup_totp(commands::Context context) {
  return account_call<TotpSetupResponse>(context.app, "POST", "/v1/private/2fa/totp/setup", nlohmann::json::object());
}

std::expected<TotpVerifySetupResponse, ChatHttpError> wallet_2fa_verify_totp(commands::Context context,
                                                                            std::string code) {
  // A decoded reply with success false is still a value, not an error, so the caller has to check
  // the flag.
  return account_call<TotpVerifySetupResponse>(context.app, "POST", "/v1/private/2fa/totp/verify-setup",
                                               code_body(std::move(code)));
}

std::expected<TwoFaVerifyResponse, ChatHttpError> wallet_verify_2fa(commands::Context context, std::string code) {
  return account_call<TwoFaVerifyResponse>(context.app, "POST", "/v1/private/2fa/verify-action",
                                           code_body(std::move(code)));
}

std::expected<void, ChatHttpError> wallet_2fa_disable(commands::Context context, std::string code) {
  // Dropped accepts an empty reply or any JSON; a 2xx body that is not JSON still fails as parse.
  return as_void(account_call<Dropped>(context.app, "DELETE", "/v1/private/2fa", code_body(std::move(code))));
}

std::expected<RegenerateBackupCodesResponse, ChatHttpError> wallet_2fa_regenerate_backup_codes(
    commands::Context context) {
  return account_call<RegenerateBackupCodesResponse>(context.app, "POST", "/v1/private/2fa/backup-codes",
                                                     nlohmann::json::object());
}

}  // namespace app::wallet
