// The JSON client of the credit service and, with the other base URL, of the
// subscription service. One client per attempt inside call_with_refresh: the attempt's
// access token as bearer token, JSON accept header, one exchange under a 15 s limit from
// connecting to the end of the body, no retry of its own, nothing kept afterwards.
//
// Outcomes: a transport failure → network, 401 → auth_required (body unread), any other
// status outside 200..299 → server with the first 512 characters of the body, a 2xx body
// that cannot be read or decoded → parse. A parse detail names the failure and the URL
// and quotes nothing of the body (replies carry client secrets); each network, 401 and
// server outcome writes one "[credit] METHOD PATH …" line (diagnostics.h).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct CreditRequest {
  std::string_view method;          // "GET" or "POST"
  std::string path;                 // begins with "/"; ids and query values already percent-encoded
  std::optional<std::string> body;  // compact JSON, sent as application/json
  // Values of the request that must never reach a diagnostic line (a gift code, say);
  // the bearer token is always one.
  std::vector<std::string_view> secrets = {};
};

// One exchange before anything is told about it.
struct CreditExchange {
  std::string url;
  std::expected<std::string, identity::ChatHttpError> body;  // the 2xx body as UTF-8 text
  bool timed_out = false;  // a network failure was the time limit
};

class CreditHttp {
 public:
  static constexpr std::chrono::milliseconds kTimeLimit{15'000};

  // The credit service (the local stand-in's "/credit" under KESTRELON_DEV_SERVICE).
  explicit CreditHttp(std::string token, std::chrono::milliseconds time_limit = kTimeLimit);
  // Another service's base URL: scheme and host, no trailing slash.
  static CreditHttp with_base(std::string token, std::string_view base,
                              std::chrono::milliseconds time_limit = kTimeLimit);

  // The exchange with its diagnostic line; the 2xx body read as the record T.
  template <class T>
  std::expected<T, identity::ChatHttpError> request(const CreditRequest& request) const {
    CreditExchange done = exchange(request);
    report(request, done);
    if (!done.body) return std::unexpected(std::move(done.body.error()));
    return decode<T>(*done.body, done.url);
  }

  // The exchange with its diagnostic line; the 2xx body as text.
  std::expected<std::string, identity::ChatHttpError> request_text(const CreditRequest& request) const;

  // The exchange alone, for callers with diagnostics of their own.
  CreditExchange exchange(const CreditRequest& request) const;

  const std::string& base() const { return base_; }

  // The parse error of a 2xx body that is not the reply record.
  static identity::ChatHttpError decode_error(std::string_view url);

  // The top-up, reward, subscription and referral replies may also come as an array of
  // their values in field order: their tables say or_array_by_position().
  template <class T>
  static std::expected<T, identity::ChatHttpError> decode(const std::string& body, std::string_view url) {
    auto value = base::json::read_text<T>(body);
    if (!value) return std::unexpected(decode_error(url));
    return std::move(*value);
  }

 private:
  CreditHttp(std::string base, std::string token, std::chrono::milliseconds time_limit);
  void report(const CreditRequest& request, const CreditExchange& done) const;
  std::vector<std::string_view> secrets_of(const CreditRequest& request) const;  // the token among them

  std::string base_;
  std::string token_;  // a secret: never in an error text or a line
  std::chrono::milliseconds time_limit_;
};

}  // namespace app::credit
