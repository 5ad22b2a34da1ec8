/*
 * Lets a payment address through unchanged or refuses it at the first failed test: it must parse,
 * hold no spaces or control bytes, and have an accepted scheme.
 */
#include "app/credit/payment_page.h"

#include "base/service_hosts.h"
#include "base/url.h"

namespace app::credit {

std::expected<PaymentPage, identity::ChatHttpError> checked_payment_page(PaymentPage page) {
  if (page.url.empty()) return page;
  const auto refuse = [](std::string_view why) {
    return std::unexpected(identity::ChatHttpError::parse("refused the payment page address: " + std::string(why)));
  };
  // The fragment is cut off for parsing only; the loop below still scans the full address.
  auto parts = base::url::parse(std::string_view(page.url).substr(0, page.url.find('#')));
  if (!parts) return refuse("not an absolute web address");
  for (const unsigned char c : page.url) {
    if (c <= 0x20 || c == 0x7f) return refuse("control characters or spaces");
  }
  if (parts->scheme == "https") return page;
  if (parts->scheme == "http" && base::url::is_loopback_host(parts->host) && base::dev_service_origin()) return page;
  return refuse("not https");
}

}  // namespace app::credit
