// The private key of one of the agent's wallets, asked of the user's own container with
// a two-factor action token. Relayed to the page and dropped: never written, kept or logged.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

struct ExportKeyResponse {
  std::string private_key;  // a secret
};
constexpr auto json_record(base::json::For<ExportKeyResponse>) {
  return base::json::record<ExportKeyResponse>(
      "ExportKeyResponse", base::json::field<&ExportKeyResponse::private_key>("private_key").front("privateKey"));
}

std::expected<ExportKeyResponse, identity::ChatHttpError> wallet_export_key(commands::Context context,
                                                                           std::string chain_type,
                                                                           std::string action_token);

}  // namespace app::wallet
