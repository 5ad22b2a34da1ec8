/*
 * Sends the three card verification requests to the credit service through billing_call, whose
 * template argument names the record the reply is decoded into.
 */
#include "app/credit/card_verification.h"

#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<KycSetupIntent, identity::ChatHttpError> credit_kyc_setup_intent(commands::Context context) {
  // The quoted "{}" is a JSON body holding an empty object, unlike the bare {} in
  // credit_kyc_status, which supplies no text.
  return billing_call<KycSetupIntent>(context.app, {.method = "POST", .path = "/api/kyc/setup-intent", .body = "{}"});
}

std::expected<KycVerifyResponse, identity::ChatHttpError> credit_kyc_verify(commands::Context context,
                                                                           std::string setup_intent_id) {
  // Serialising a record, rather than joining strings, keeps quotes in the id from breaking the
  // JSON.
  return billing_call<KycVerifyResponse>(
      context.app,
      {.method = "POST", .path = "/api/kyc/verify", .body = base::json::write_text(KycVerifyRequest{setup_intent_id})});
}

std::expected<KycStatus, identity::ChatHttpError> credit_kyc_status(commands::Context context) {
  return billing_call<KycStatus>(context.app, {.method = "GET", .path = "/api/kyc/status", .body = {}});
}

}  // namespace app::credit
