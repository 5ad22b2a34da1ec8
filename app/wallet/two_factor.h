// Two-factor authentication of the wallet's guarded actions, held entirely by the
// service: TOTP set-up and its confirmation, verification of a code for an action token,
// backup codes and switching it off. Secrets, URIs, codes, backup codes and tokens pass
// through these calls only: nothing of them is kept or logged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

struct TwoFaStatusResponse {
  bool enabled = false;
  std::optional<std::string> method;
  std::optional<std::string> enabled_at;
  std::optional<std::int32_t> backup_codes_remaining;
  std::optional<bool> totp_configured;
};
constexpr auto json_record(base::json::For<TwoFaStatusResponse>) {
  using base::json::field;
  using T = TwoFaStatusResponse;
  return base::json::record<T>("TwoFaStatusResponse", field<&T::enabled>("enabled"), field<&T::method>("method"),
                               field<&T::enabled_at>("enabled_at").front("enabledAt"),
                               field<&T::backup_codes_remaining>("backup_codes_remaining").front("backupCodesRemaining"),
                               field<&T::totp_configured>("totp_configured").front("totpConfigured"));
}

struct TotpSetupResponse {
  std::string secret;  // for typing into an authenticator app
  std::string uri;     // the provisioning URI the page draws as a QR code
};
constexpr auto json_record(base::json::For<TotpSetupResponse>) {
  using base::json::field;
  return base::json::record<TotpSetupResponse>("TotpSetupResponse", field<&TotpSetupResponse::secret>("secret"),
                                               field<&TotpSetupResponse::uri>("uri"));
}

struct TotpVerifySetupResponse {
  bool success = false;
  std::vector<std::string> backup_codes;
};
constexpr auto json_record(base::json::For<TotpVerifySetupResponse>) {
  using base::json::field;
  using T = TotpVerifySetupResponse;
  return base::json::record<T>("TotpVerifySetupResponse", field<&T::success>("success"),
                               field<&T::backup_codes>("backup_codes").front("backupCodes").also("backupCodes"));
}

struct TwoFaVerifyResponse {
  std::string action_token;  // opaque and short-lived
};
constexpr auto json_record(base::json::For<TwoFaVerifyResponse>) {
  using T = TwoFaVerifyResponse;
  return base::json::record<T>(
      "TwoFaVerifyResponse",
      base::json::field<&T::action_token>("action_token").front("actionToken").also("actionToken"));
}

struct RegenerateBackupCodesResponse {
  std::vector<std::string> backup_codes;
};
constexpr auto json_record(base::json::For<RegenerateBackupCodesResponse>) {
  using T = RegenerateBackupCodesResponse;
  return base::json::record<T>(
      "RegenerateBackupCodesResponse",
      base::json::field<&T::backup_codes>("backup_codes").front("backupCodes").also("backupCodes"));
}

std::expected<TwoFaStatusResponse, identity::ChatHttpError> wallet_2fa_status(commands::Context context);
std::expected<TotpSetupResponse, identity::ChatHttpError> wallet_2fa_setup_totp(commands::Context context);
std::expected<TotpVerifySetupResponse, identity::ChatHttpError> wallet_2fa_verify_totp(commands::Context context,
                                                                                      std::string code);
std::expected<TwoFaVerifyResponse, identity::ChatHttpError> wallet_verify_2fa(commands::Context context,
                                                                             std::string code);
std::expected<void, identity::ChatHttpError> wallet_2fa_disable(commands::Context context, std::string code);
std::expected<RegenerateBackupCodesResponse, identity::ChatHttpError> wallet_2fa_regenerate_backup_codes(
    commands::Context context);

}  // namespace app::wallet
