// The credit ledger one page at a time: top-ups and charges, read from the credit
// service and answered with camelCase keys. Query values are percent-encoded (a time
// text's colons and pluses included), so no caller's text can add a parameter.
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

// Where a page stands in its ledger, as the service reports it; nothing here checks it against the
// page that was asked for.
struct PaginationInfo {
  std::int64_t page = 0;
  std::int64_t page_size = 0;
  // False by default, so a reply without this key reads as the last page and a caller that pages
  // on it stops.
  bool has_more = false;
};
// In this and the following tables the first name is the service's key and front() gives the
// camelCase key for the page; a field without front() has the same key on both sides. A field
// marked or_default() keeps its default when the service leaves it out, so a missing value there
// does not fail the whole reply.
constexpr auto json_record(base::json::For<PaginationInfo>) {
  using base::json::field;
  using T = PaginationInfo;
  return base::json::record<T>("PaginationInfo", field<&T::page>("page").or_default(),
                               field<&T::page_size>("page_size").front("pageSize").or_default(),
                               field<&T::has_more>("has_more").front("hasMore").or_default());
}

// The period a charges reply covers, kept as the service's own text: neither bound is parsed,
// compared or converted here, and a bound left out is an empty string.
struct TimeRange {
  std::string start_time;
  std::string end_time;
};
constexpr auto json_record(base::json::For<TimeRange>) {
  using base::json::field;
  using T = TimeRange;
  return base::json::record<T>("TimeRange", field<&T::start_time>("start_time").front("startTime").or_default(),
                               field<&T::end_time>("end_time").front("endTime").or_default());
}

// One entry of the top-up ledger. The three optional fields keep "not given" apart from an empty
// text, while the others fall back to an empty string or zero.
struct CreditTopupItem {
  std::string machine_ipv6;
  double amount = 0;
  // Taken from the reply as it is; it is not computed from amount or checked against it.
  double balance_after = 0;
  std::optional<std::string> description;
  std::optional<std::string> chain;
  std::optional<std::string> tx_hash;
  std::string created_at;
};
// The optional fields carry no or_default(), since an empty optional already stands for a missing
// value.
constexpr auto json_record(base::json::For<CreditTopupItem>) {
  using base::json::field;
  using T = CreditTopupItem;
  return base::json::record<T>("CreditTopupItem",
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6").or_default(),
                               field<&T::amount>("amount").or_default(),
                               field<&T::balance_after>("balance_after").front("balanceAfter").or_default(),
                               field<&T::description>("description"), field<&T::chain>("chain"),
                               field<&T::tx_hash>("tx_hash").front("txHash"),
                               field<&T::created_at>("created_at").front("createdAt").or_default());
}

// One entry of the charge ledger. Unlike in a top-up, description is a plain string here, so a
// missing one cannot be told from an empty one.
struct CreditChargeItem {
  std::string machine_ipv6;
  std::string api_type;
  double amount = 0;
  double balance_after = 0;
  std::string description;
  std::string created_at;
  // This field and agent_id stay optional, so an entry without them differs from one that holds an
  // empty text.
  std::optional<std::string> call_type;
  std::optional<std::string> agent_id;
};
constexpr auto json_record(base::json::For<CreditChargeItem>) {
  using base::json::field;
  using T = CreditChargeItem;
  return base::json::record<T>("CreditChargeItem",
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6").or_default(),
                               field<&T::api_type>("api_type").front("apiType").or_default(),
                               field<&T::amount>("amount").or_default(),
                               field<&T::balance_after>("balance_after").front("balanceAfter").or_default(),
                               field<&T::description>("description").or_default(),
                               field<&T::created_at>("created_at").front("createdAt").or_default(),
                               field<&T::call_type>("call_type").front("callType"),
                               field<&T::agent_id>("agent_id").front("agentId"));
}

// One page of top-ups with its position in the ledger.
struct CreditTopupsResponse {
  std::string container_id;
  std::vector<CreditTopupItem> topups;
  PaginationInfo pagination;
};
// With or_default() on each field, the reply "{}" reads as an empty list on page 0 with nothing
// more to come, not as a parse error. A caller therefore cannot tell an empty ledger from a reply
// that lacks its list.
constexpr auto json_record(base::json::For<CreditTopupsResponse>) {
  using base::json::field;
  using T = CreditTopupsResponse;
  return base::json::record<T>("CreditTopupsResponse",
                               field<&T::container_id>("container_id").front("containerId").or_default(),
                               field<&T::topups>("topups").or_default(), field<&T::pagination>("pagination").or_default());
}

// One page of charges; beyond what a top-up page holds, it also tells the period covered.
struct CreditChargesResponse {
  std::string container_id;
  std::vector<CreditChargeItem> charges;
  PaginationInfo pagination;
  TimeRange time_range;
};
// Nested records take their defaults as a whole: without "time_range" both of its bounds are empty
// strings. This table and the ones above have no or_array_by_position(), unlike the gift card and
// reward replies.
constexpr auto json_record(base::json::For<CreditChargesResponse>) {
  using base::json::field;
  using T = CreditChargesResponse;
  return base::json::record<T>("CreditChargesResponse",
                               field<&T::container_id>("container_id").front("containerId").or_default(),
                               field<&T::charges>("charges").or_default(),
                               field<&T::pagination>("pagination").or_default(),
                               field<&T::time_range>("time_range").front("timeRange").or_default());
}

// What to ask of a ledger. An unset field is left out of the query, leaving the choice to the
// service, while a set one becomes a parameter even if it is zero or empty. The commands fill this
// struct by position, so new fields belong at the end.
struct ChargesQuery {
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
  // Passed on as text without a check of its format or of the order of the two bounds; a bad value
  // is for the service to refuse.
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
};

// "/api/topups" or "/api/charges" with "?page=…&page_size=…&start_time=…&end_time=…" for
// the values given, in that order; no "?" without any.
std::string history_path(std::string_view base_path, const ChargesQuery& query);

// Sends one GET per call, plus a repeat if the session had to be refreshed; following further
// pages is the caller's task.
std::expected<CreditTopupsResponse, identity::ChatHttpError> get_topups(platform::App& app,
                                                                       std::optional<std::int64_t> page,
                                                                       std::optional<std::int64_t> page_size);
std::expected<CreditChargesResponse, identity::ChatHttpError> get_charges(platform::App& app, const ChargesQuery& query);

// The two commands below add nothing to the functions above but taking the app from the context.
std::expected<CreditTopupsResponse, identity::ChatHttpError> credit_topups(commands::Context context,
                                                                          std::optional<std::int64_t> page,
                                                                          std::optional<std::int64_t> page_size);
std::expected<CreditChargesResponse, identity::ChatHttpError> credit_charges(commands::Context context,
                                                                            std::optional<std::int64_t> page,
                                                                            std::optional<std::int64_t> page_size,
                                                                            std::optional<std::string> start_time,
                                                                            std::optional<std::string> end_time);

}  // namespace app::credit
