// Verifying a payment card through a setup intent that the credit service creates and
// checks. The setup intent's client secret is relayed to the page and nowhere else: it is
// never logged, and a reply that cannot be decoded is reported without its body.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

// Travels only towards the service, so its one field has no page spelling; an id of "abc" is
// written as {"setup_intent_id":"abc"}.
struct KycVerifyRequest {
  std::string setup_intent_id;
};
constexpr auto json_record(base::json::For<KycVerifyRequest>) {
  using base::json::field;
  return base::json::record<KycVerifyRequest>("KycVerifyRequest",
                                              field<&KycVerifyRequest::setup_intent_id>("setup_intent_id"));
}

// A key missing from the reply leaves its string empty instead of failing the decode, so an empty
// client_secret means that none was received. The setup_intent_id is what credit_kyc_verify later
// takes as its argument.
struct KycSetupIntent {
  std::string client_secret;
  std::string setup_intent_id;
  std::string customer_id;
};
// With or_array_by_position the order of the fields belongs to the format as well as their names,
// so moving one here changes how an array reply is read.
constexpr auto json_record(base::json::For<KycSetupIntent>) {
  using base::json::field;
  using T = KycSetupIntent;
  return base::json::record<T>("KycSetupIntent", field<&T::client_secret>("client_secret").front("clientSecret").or_default(),
                               field<&T::setup_intent_id>("setup_intent_id").front("setupIntentId").or_default(),
                               field<&T::customer_id>("customer_id").front("customerId").or_default())
      .or_array_by_position();
}

// verified starts as false, so a reply without that key counts as not verified. The last four
// digits are text because a number would drop leading zeros, turning "0042" into 42.
struct KycVerifyResponse {
  bool verified = false;
  std::string card_last4;
  std::string card_brand;
};
constexpr auto json_record(base::json::For<KycVerifyResponse>) {
  using base::json::field;
  using T = KycVerifyResponse;
  return base::json::record<T>("KycVerifyResponse", field<&T::verified>("verified").or_default(),
                               field<&T::card_last4>("card_last4").front("cardLast4").or_default(),
                               field<&T::card_brand>("card_brand").front("cardBrand").or_default())
      .or_array_by_position();
}

// The three flags are independent and default to false. No code here derives one from another or
// compares exchanged_credits with threshold_credits; the page receives them as the service
// reported them.
struct KycStatus {
  std::string user_id;
  bool verified = false;
  bool is_paid = false;
  bool exempt = false;
  double exchanged_credits = 0;
  double threshold_credits = 0;
};
// Position matters here too: verified, is_paid and exempt are neighbours of the same type, so
// swapping two of them would go unnoticed by the compiler.
constexpr auto json_record(base::json::For<KycStatus>) {
  using base::json::field;
  using T = KycStatus;
  return base::json::record<T>("KycStatus", field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::verified>("verified").or_default(),
                               field<&T::is_paid>("is_paid").front("isPaid").or_default(),
                               field<&T::exempt>("exempt").or_default(),
                               field<&T::exchanged_credits>("exchanged_credits").front("exchangedCredits").or_default(),
                               field<&T::threshold_credits>("threshold_credits").front("thresholdCredits").or_default())
      .or_array_by_position();
}

std::expected<KycSetupIntent, identity::ChatHttpError> credit_kyc_setup_intent(commands::Context context);
// A false verified inside a successful result is the service's answer, while the error side means
// that the call itself failed.
std::expected<KycVerifyResponse, identity::ChatHttpError> credit_kyc_verify(commands::Context context,
                                                                           std::string setup_intent_id);
std::expected<KycStatus, identity::ChatHttpError> credit_kyc_status(commands::Context context);

}  // namespace app::credit
