// One authenticated request to a billing host: the request runs inside
// call_with_refresh with a fresh client per attempt, so a retry after a refresh sends the
// identical request with the token then stored.
#pragma once

#include <expected>

#include "app/credit/http.h"
#include "app/session/call_with_refresh.h"
#include "base/service_hosts.h"
#include "platform/platform.h"

namespace app::credit {

enum class Billing { credit, subscription };

inline CreditHttp client_for(Billing host, std::string token) {
  if (host == Billing::subscription) {
    return CreditHttp::with_base(std::move(token), base::service_base(base::ServiceHost::Subscription));
  }
  return CreditHttp(std::move(token));
}

// The reply read as the record T.
template <class T>
std::expected<T, identity::ChatHttpError> billing_call(platform::App& app, const CreditRequest& request,
                                                       Billing host = Billing::credit) {
  return session::call_with_refresh(app, [&](const session::AppSession& session) {
    return client_for(host, session.access_token).request<T>(request);
  });
}

}  // namespace app::credit
