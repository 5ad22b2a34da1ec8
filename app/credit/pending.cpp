/*
 * Fetches the pending credit and sorts the untagged reply into one of three records. The session's
 * access token goes into a single GET, and the reply text is then tried against the shapes. A
 * failed request keeps its own error, while text that fits no shape becomes a decode error naming
 * the address.
 */
#include "app/credit/pending.h"

#include "app/credit/http.h"
#include "app/session/call_with_refresh.h"

namespace app::credit {

namespace {

template <class Shape>
bool try_shape(const std::string& text, std::optional<PendingCreditResponse>& out) {
  auto shape = base::json::read_text<Shape>(text);
  if (!shape) return false;
  out = PendingCreditResponse{std::move(*shape)};
  return true;
}

}  // namespace

nlohmann::ordered_json PendingCreditResponse::to_json() const {
  return std::visit([](const auto& value) { return base::json::write_ordered_json(value, base::json::Keys::front_end); },
                    shape);
}

std::optional<PendingCreditResponse> read_pending(const std::string& text) {
  // The chain stops at the first success. PendingSync has the three fields of NoPending plus
  // credit_balance, so trying NoPending earlier could drop the balance.
  std::optional<PendingCreditResponse> out;
  (void)(try_shape<WithPending>(text, out) || try_shape<PendingSync>(text, out) || try_shape<NoPending>(text, out));
  return out;
}

std::expected<PendingCreditResponse, identity::ChatHttpError> get_pending(const std::string& access_token) {
  const CreditHttp http(access_token);
  auto body = http.request_text({.method = "GET", .path = "/api/pending", .body = std::nullopt});
  if (!body) return std::unexpected(std::move(body.error()));
  auto pending = read_pending(*body);
  if (!pending) return std::unexpected(CreditHttp::decode_error(http.base() + "/api/pending"));
  return std::move(*pending);
}

std::expected<PendingCreditResponse, identity::ChatHttpError> credit_pending(commands::Context context) {
  return session::call_with_refresh(context.app, [](const session::AppSession& session) {
    return get_pending(session.access_token);
  });
}

}  // namespace app::credit
