// The application's deep links ("kestrelon://…"): the card-checkout return
// (credit-return), the sign-in callback (login) and the restart link (restart). Every
// other link is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace app::deeplink {

// Main thread. Recognises the link by its whole action: what follows "kestrelon://" up
// to the first "/", "?" or "#" ("credit-returned" is no credit return).
void dispatch(platform::App& app, std::string_view url);

// Sends every batch of opened links, in order, to dispatch.
void listen_for_deep_links(platform::App& app);

struct CreditResult {
  std::string status;  // empty when absent or without a value
  std::optional<std::string> session_id;  // none when absent or empty
  // The token the page put in the return links of the checkout it began; none when
  // absent or empty. The page celebrates only a return of its own checkout.
  std::optional<std::string> checkout;
  bool operator==(const CreditResult&) const = default;
};

// The query between the first "?" and the next; no percent-decoding (the front end built
// these links itself and the values go back to it unchanged).
CreditResult read_credit_query(std::string_view url);

}  // namespace app::deeplink
