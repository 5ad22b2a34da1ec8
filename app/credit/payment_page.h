// The address of a payment page the service hands back for the page to open in the
// browser (a card checkout, a plan checkout, the billing portal): one record with `url`.
// Only an https address is passed on, or a loopback http one while the local stand-in
// is in use, so a tampered reply cannot send the browser to a plain-text or local-file
// page dressed up as the payment step. An empty address is passed on as it is.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct PaymentPage {
  std::string url;
};
constexpr auto json_record(base::json::For<PaymentPage>) {
  using base::json::field;
  return base::json::record<PaymentPage>("PaymentPage", field<&PaymentPage::url>("url").or_default())
      .or_array_by_position();
}

// The page unchanged, or a parse error naming why its address is refused.
std::expected<PaymentPage, identity::ChatHttpError> checked_payment_page(PaymentPage page);

}  // namespace app::credit
