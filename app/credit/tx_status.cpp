/*
 * Looks up one transaction by its hash with a GET through billing_call, which yields either the
 * typed status or the error.
 */
#include "app/credit/tx_status.h"

#include "app/credit/credit_call.h"
#include "base/percent.h"

namespace app::credit {

std::expected<TxStatusResponse, identity::ChatHttpError> get_tx_status(platform::App& app, const std::string& tx_hash) {
  // Encoding keeps a slash or question mark in the hash inside its one segment.
  return billing_call<TxStatusResponse>(
      app, {.method = "GET", .path = "/api/tx/" + base::percent::encode(tx_hash), .body = std::nullopt});
}

std::expected<TxStatusResponse, identity::ChatHttpError> credit_tx_status(commands::Context context,
                                                                         std::string tx_hash) {
  return get_tx_status(context.app, tx_hash);
}

}  // namespace app::credit
