/*
 * Reads the balance and the daily usage from the credit service on behalf of page commands. Each
 * command hands call_with_refresh a callback, which performs one GET with the access token of the
 * session it is given. The exchange yields either a body, which is decoded into the reply record,
 * or a ChatHttpError, which is passed on unchanged.
 */
#include "app/credit/balance.h"

#include <fmt/format.h>

#include "app/credit/diagnostics.h"
#include "app/credit/http.h"
#include "app/session/call_with_refresh.h"

namespace app::credit {

using identity::ChatHttpError;

std::expected<CreditServiceBalance, ChatHttpError> get_credit_balance(const std::string& access_token) {
  const CreditRequest request{.method = "GET", .path = "/api/credits", .body = std::nullopt};
  CreditExchange done = CreditHttp(access_token).exchange(request);
  // The token is named as a secret to each diagnostic line, because error details and reply bodies
  // are text from elsewhere. The view borrows access_token, which outlives these calls.
  const std::string_view secrets[] = {access_token};
  if (!done.body) {
    // This reference points into done.body, so the lines must be written before the error is moved
    // out in the return. Kinds not listed below pass without a line.
    const auto& error = done.body.error().value;
    if (std::holds_alternative<ChatHttpError::Network>(error)) {
      write_credit_line(fmt::format("get_credit_balance: network error url={} is_timeout={}", done.url, done.timed_out),
                        secrets);
    } else if (const auto* server = std::get_if<ChatHttpError::Server>(&error)) {
      write_credit_line(
          fmt::format("get_credit_balance: server {} body={}", server->status, server->detail),
          secrets);
    } else if (const auto* parse = std::get_if<ChatHttpError::Parse>(&error)) {
      write_credit_line(fmt::format("get_credit_balance: parse error: {}", parse->detail), secrets);
    }
    return std::unexpected(std::move(done.body.error()));
  }
  auto balance = CreditHttp::decode<CreditServiceBalance>(*done.body, done.url);
  if (!balance) {
    // std::get throws for any other alternative, so this relies on decode failing with Parse
    // alone.
    const auto& parse = std::get<ChatHttpError::Parse>(balance.error().value);
    write_credit_line(fmt::format("get_credit_balance: parse error: {}", parse.detail), secrets);
  }
  return balance;
}

std::expected<DailyUsageResponse, ChatHttpError> get_daily_usage(const std::string& access_token,
                                                                const std::string& path) {
  CreditExchange done = CreditHttp(access_token).exchange({.method = "GET", .path = path, .body = std::nullopt});
  if (!done.body) return std::unexpected(std::move(done.body.error()));
  return CreditHttp::decode<DailyUsageResponse>(*done.body, done.url);
}

// Without days the query is left out entirely, so the service picks the period; 7 gives
// "/api/usage/daily?days=7". The number is written as it comes, so 0 is sent as "days=0".
std::string daily_usage_path(std::optional<std::int64_t> days) {
  if (!days) return "/api/usage/daily";
  return fmt::format("/api/usage/daily?days={}", *days);
}

std::expected<CreditServiceBalance, ChatHttpError> credit_balance(commands::Context context) {
  return session::call_with_refresh(context.app, [](const session::AppSession& session) {
    // The token is read from the session passed in, not captured outside, so a repeated call uses
    // the token of the session it then receives.
    return get_credit_balance(session.access_token);
  });
}

std::expected<DailyUsageResponse, ChatHttpError> credit_daily_usage(commands::Context context,
                                                                   std::optional<std::int64_t> days) {
  const std::string path = daily_usage_path(days);
  // The path is captured by reference, so the callback must not be kept beyond this call.
  return session::call_with_refresh(context.app, [&](const session::AppSession& session) {
    return get_daily_usage(session.access_token, path);
  });
}

}  // namespace app::credit
