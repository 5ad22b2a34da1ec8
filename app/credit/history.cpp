/*
 * Reads the two ledgers, top-ups and charges, from the credit service. A command packs its
 * optional arguments into a ChargesQuery, history_path turns that into a path with a query, and
 * billing_call sends the GET and decodes the page of entries.
 */
#include "app/credit/history.h"

#include <vector>

#include "app/credit/credit_call.h"
#include "base/percent.h"

namespace app::credit {

using identity::ChatHttpError;

// Presence decides, not value: page 0 is still written as "page=0". Page 2 with size 50 on
// "/api/topups" gives "/api/topups?page=2&page_size=50".
std::string history_path(std::string_view base_path, const ChargesQuery& query) {
  std::vector<std::string> numbers;  // keeps the written numbers alive for the params
  // Room for both numbers up front: if the second one made the vector grow, the first string would
  // move and its parameter could refer to freed memory.
  numbers.reserve(2);
  std::vector<base::percent::QueryParam> params;
  if (query.page) params.push_back({"page", numbers.emplace_back(std::to_string(*query.page))});
  if (query.page_size) params.push_back({"page_size", numbers.emplace_back(std::to_string(*query.page_size))});
  if (query.start_time) params.push_back({"start_time", *query.start_time});
  if (query.end_time) params.push_back({"end_time", *query.end_time});
  std::string path(base_path);
  if (!params.empty()) path += "?" + base::percent::build_query(params);
  return path;
}

// The time bounds of the query stay unset here, so a top-up request carries paging parameters at
// most.
std::expected<CreditTopupsResponse, ChatHttpError> get_topups(platform::App& app, std::optional<std::int64_t> page,
                                                             std::optional<std::int64_t> page_size) {
  return billing_call<CreditTopupsResponse>(
      app, {.method = "GET", .path = history_path("/api/topups", {.page = page, .page_size = page_size}), .body = {}});
}

std::expected<CreditChargesResponse, ChatHttpError> get_charges(platform::App& app, const ChargesQuery& query) {
  return billing_call<CreditChargesResponse>(
      app, {.method = "GET", .path = history_path("/api/charges", query), .body = {}});
}

std::expected<CreditTopupsResponse, ChatHttpError> credit_topups(commands::Context context,
                                                                std::optional<std::int64_t> page,
                                                                std::optional<std::int64_t> page_size) {
  return get_topups(context.app, page, page_size);
}

std::expected<CreditChargesResponse, ChatHttpError> credit_charges(commands::Context context,
                                                                  std::optional<std::int64_t> page,
                                                                  std::optional<std::int64_t> page_size,
                                                                  std::optional<std::string> start_time,
                                                                  std::optional<std::string> end_time) {
  // Filled by position, so the order must match ChargesQuery; swapping two arguments of the same
  // type would still compile.
  return get_charges(context.app, {page, page_size, std::move(start_time), std::move(end_time)});
}

}  // namespace app::credit
