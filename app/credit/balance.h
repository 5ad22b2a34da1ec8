// The credit balance and the daily usage, read from the credit service and answered to
// the page with camelCase keys. Both build their client as CreditHttp does; they differ
// only in their diagnostic lines: the balance call writes its own "[credit]
// get_credit_balance: …" lines (none for a 401), the daily usage call none at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

// Optional members keep "not sent" apart from a real value: an absent daily_balance is not the
// same as a balance of 0, and an absent is_active is not false. The plain members cannot make that
// difference, because a missing key leaves them at their default.
struct CreditServiceBalance {
  std::optional<std::string> user_id;
  std::string container_id;
  std::optional<std::string> ipv6;
  std::optional<std::string> name;
  double credit_balance = 0;  // US dollars
  std::optional<double> daily_balance;
  double total_recharged = 0;
  double total_used = 0;
  std::optional<double> pending_credit;
  std::optional<bool> is_active;
  std::optional<std::string> status;
  std::optional<std::string> hint;
};
// The tag type For<T> selects this overload, and argument-dependent lookup finds it through T, so
// it has to stay in the namespace of the struct. The first string is the service's key and front
// gives the page's key; ipv6, name, status and hint are single words and need no second spelling.
// Fields are bound by member pointer, so renaming a member leaves the JSON alone, whereas changing
// a string changes the format.
constexpr auto json_record(base::json::For<CreditServiceBalance>) {
  using base::json::field;
  using T = CreditServiceBalance;
  return base::json::record<T>("CreditServiceBalance", field<&T::user_id>("user_id").front("userId"),
                               field<&T::container_id>("container_id").front("containerId").or_default(),
                               field<&T::ipv6>("ipv6"), field<&T::name>("name"),
                               field<&T::credit_balance>("credit_balance").front("creditBalance").or_default(),
                               field<&T::daily_balance>("daily_balance").front("dailyBalance"),
                               field<&T::total_recharged>("total_recharged").front("totalRecharged").or_default(),
                               field<&T::total_used>("total_used").front("totalUsed").or_default(),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"),
                               field<&T::is_active>("is_active").front("isActive"), field<&T::status>("status"),
                               field<&T::hint>("hint"));
}

// One row of DailyUsageResponse::daily. The day stays text as received, and nothing here parses or
// orders it.
struct DailyUsageItem {
  std::string day;
  double total_credits = 0;
  std::int64_t request_count = 0;
};
// Each field has a default, so a row that lacks a key still decodes: {"day":"Mon"} gives zero
// credits and zero requests.
constexpr auto json_record(base::json::For<DailyUsageItem>) {
  using base::json::field;
  using T = DailyUsageItem;
  return base::json::record<T>("DailyUsageItem", field<&T::day>("day").or_default(),
                               field<&T::total_credits>("total_credits").front("totalCredits").or_default(),
                               field<&T::request_count>("request_count").front("requestCount").or_default());
}

// Like DailyUsageItem but split further by api_type, so day alone need not identify a row.
struct DailyUsageByApiItem {
  std::string day;
  std::string api_type;
  double total_credits = 0;
  std::int64_t request_count = 0;
};
// The keys shared with DailyUsageItem are spelled the same in both records; keep them in step so
// the page can read both lists alike.
constexpr auto json_record(base::json::For<DailyUsageByApiItem>) {
  using base::json::field;
  using T = DailyUsageByApiItem;
  return base::json::record<T>("DailyUsageByApiItem", field<&T::day>("day").or_default(),
                               field<&T::api_type>("api_type").front("apiType").or_default(),
                               field<&T::total_credits>("total_credits").front("totalCredits").or_default(),
                               field<&T::request_count>("request_count").front("requestCount").or_default());
}

// Nothing here ties the totals in by_api to those in daily; both lists are taken as the reply
// gives them.
struct DailyUsageResponse {
  std::string container_id;
  std::int64_t days = 0;
  std::vector<DailyUsageItem> daily;
  std::vector<DailyUsageByApiItem> by_api;
};
// The two lists rely on the records of their element types above. A missing list decodes as an
// empty one, and missing days as 0, so neither can be told apart from a reply that really said so.
constexpr auto json_record(base::json::For<DailyUsageResponse>) {
  using base::json::field;
  using T = DailyUsageResponse;
  return base::json::record<T>("DailyUsageResponse",
                               field<&T::container_id>("container_id").front("containerId").or_default(),
                               field<&T::days>("days").or_default(), field<&T::daily>("daily").or_default(),
                               field<&T::by_api>("by_api").front("byApi").or_default());
}

// GET /api/credits with one attempt's access token.
std::expected<CreditServiceBalance, identity::ChatHttpError> get_credit_balance(const std::string& access_token);
// GET `path` ("/api/usage/daily", with its query) with one attempt's access token.
std::expected<DailyUsageResponse, identity::ChatHttpError> get_daily_usage(const std::string& access_token,
                                                                          const std::string& path);

// "/api/usage/daily", and "?days=N" when days are given.
std::string daily_usage_path(std::optional<std::int64_t> days);

// Takes no token: the session behind the context supplies it for each attempt.
std::expected<CreditServiceBalance, identity::ChatHttpError> credit_balance(commands::Context context);
// An empty days leaves the length of the period to the service; the days member of the reply tells
// which one it reports.
std::expected<DailyUsageResponse, identity::ChatHttpError> credit_daily_usage(commands::Context context,
                                                                             std::optional<std::int64_t> days);

}  // namespace app::credit
