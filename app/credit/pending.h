// The credit the service has registered but not yet added. The service answers one of
// three shapes without a tag; they are tried in a fixed order (the record of the pending
// credit, then the summary with the balance, then the bare status) and the first whose
// every field is present with its type wins. The answer holds that shape's fields only.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct WithPending {
  std::string user_id;
  std::string user_name;
  std::string wallet_address;
  std::string container_id;
  std::string machine_ipv6;
  double pending_credit = 0;
  std::string created_at;
  std::string updated_at;
};
constexpr auto json_record(base::json::For<WithPending>) {
  using base::json::field;
  using T = WithPending;
  return base::json::record<T>("WithPending", field<&T::user_id>("user_id").front("userId"),
                               field<&T::user_name>("user_name").front("userName"),
                               field<&T::wallet_address>("wallet_address").front("walletAddress"),
                               field<&T::container_id>("container_id").front("containerId"),
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6"),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"),
                               field<&T::created_at>("created_at").front("createdAt"),
                               field<&T::updated_at>("updated_at").front("updatedAt"));
}

struct PendingSync {
  std::string user_id;
  double credit_balance = 0;
  double pending_credit = 0;
  std::string status;
};
constexpr auto json_record(base::json::For<PendingSync>) {
  using base::json::field;
  using T = PendingSync;
  return base::json::record<T>("PendingSync", field<&T::user_id>("user_id").front("userId"),
                               field<&T::credit_balance>("credit_balance").front("creditBalance"),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"),
                               field<&T::status>("status"));
}

struct NoPending {
  std::string user_id;
  double pending_credit = 0;
  std::string status;
};
constexpr auto json_record(base::json::For<NoPending>) {
  using base::json::field;
  using T = NoPending;
  return base::json::record<T>("NoPending", field<&T::user_id>("user_id").front("userId"),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"),
                               field<&T::status>("status"));
}

struct PendingCreditResponse {
  std::variant<WithPending, PendingSync, NoPending> shape;

  // The chosen shape's fields under the page's keys, in its order.
  nlohmann::ordered_json to_json() const;
};

// The first shape that reads the whole text, or none.
std::optional<PendingCreditResponse> read_pending(const std::string& text);

std::expected<PendingCreditResponse, identity::ChatHttpError> get_pending(const std::string& access_token);

std::expected<PendingCreditResponse, identity::ChatHttpError> credit_pending(commands::Context context);

}  // namespace app::credit
