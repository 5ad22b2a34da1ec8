/*
 * Carries one request to a billing service and turns its outcome into a body or a ChatHttpError.
 * The public calls first run exchange, which sends the request and completes the error's detail,
 * then report, which writes the diagnostic line from that finished error. A caller that uses
 * exchange directly gets the redacted error but no line. The client holds just its base URL, token
 * and time limit, and none of its requests changes them.
 */
#include "app/credit/http.h"

#include <fmt/format.h>

#include "app/credit/diagnostics.h"
#include "app/identity/json_exchange.h"
#include "base/service_hosts.h"
#include "base/utf8.h"

namespace app::credit {

using identity::ChatHttpError;

CreditHttp::CreditHttp(std::string token, std::chrono::milliseconds time_limit)
    : CreditHttp(base::service_base(base::ServiceHost::Credit), std::move(token), time_limit) {}

CreditHttp::CreditHttp(std::string base, std::string token, std::chrono::milliseconds time_limit)
    : base_(std::move(base)), token_(std::move(token)), time_limit_(time_limit) {}

CreditHttp CreditHttp::with_base(std::string token, std::string_view base, std::chrono::milliseconds time_limit) {
  return CreditHttp(std::string(base), std::move(token), time_limit);
}

// The result holds views into the request and into this client's token, so it must not outlive
// either of them.
std::vector<std::string_view> CreditHttp::secrets_of(const CreditRequest& request) const {
  std::vector<std::string_view> secrets = request.secrets;
  secrets.push_back(token_);
  return secrets;
}

CreditExchange CreditHttp::exchange(const CreditRequest& request) const {
  // The URL is set before any check, so a refused request still reports it. Base and path are
  // simply joined, with no slash added or removed.
  CreditExchange done{.url = base_ + request.path, .body = std::string()};
  // Without the leading slash the path would run into the host and carry the token away.
  if (!request.path.starts_with('/')) {
    // Nothing has been sent at this point. The refusal counts as a network error, so report writes
    // a line for it as for any other.
    done.body = std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
    return done;
  }
  // The detail limit exceeds the 512 characters shown by the length of the longest secret: a
  // 40-byte token makes it 552.
  auto traced = identity::traced_text_exchange(identity::TextRequest{.method = std::string(request.method),
                                                                     .url = done.url,
                                                                     .headers = identity::bearer_json_headers(token_),
                                                                     .body = request.body,
                                                                     .time_limit = time_limit_,
                                                                     .server_detail_chars =
                                                                         excerpt_source_chars(secrets_of(request))});
  done.body = std::move(traced.body);
  done.timed_out = traced.timed_out;
  // The transport's wording names the failure; the URL says which request it was.
  if (!done.body) {
    // The body was read past its record's 512 characters far enough to blot out a secret
    // crossing that cut; the record and every line then show the same redacted excerpt.
    if (auto* server = std::get_if<ChatHttpError::Server>(&done.body.error().value)) {
      // Must happen before the exchange is returned, because both the caller's error record and
      // the diagnostic line take this detail as it stands.
      server->detail = server_excerpt(server->detail, secrets_of(request));
    }
    // Just parse and network errors gain the URL; a server error keeps its bare body excerpt, and
    // a 401 has no detail to extend.
    if (auto* parse = std::get_if<ChatHttpError::Parse>(&done.body.error().value)) {
      parse->detail = fmt::format("{} for url ({})", parse->detail, url_excerpt(done.url));
    } else if (auto* network = std::get_if<ChatHttpError::Network>(&done.body.error().value)) {
      network->detail = fmt::format("{} for url ({})", network->detail, url_excerpt(done.url));
    }
  }
  return done;
}

// A parse error matches none of the branches and so writes no line; the caller learns of it from
// the returned error alone.
void CreditHttp::report(const CreditRequest& request, const CreditExchange& done) const {
  if (done.body) return;
  const std::vector<std::string_view> secrets = secrets_of(request);
  const auto& error = done.body.error().value;
  if (const auto* network = std::get_if<ChatHttpError::Network>(&error)) {
    // The path is shortened before redaction, and the whole line then passes through one_line, so
    // secrets are also blotted out of the path and the detail.
    write_credit_line(fmt::format("{} {} network error: {} is_timeout={}", request.method,
                                  url_excerpt(request.path), network->detail, done.timed_out),
                      secrets);
  } else if (std::holds_alternative<ChatHttpError::AuthRequired>(error)) {
    write_credit_line(fmt::format("{} {} 401 unauthorized", request.method, url_excerpt(request.path)), secrets);
  } else if (const auto* server = std::get_if<ChatHttpError::Server>(&error)) {
    write_credit_line(fmt::format("{} {} server {} body={}", request.method, url_excerpt(request.path),
                                  status_with_phrase(server->status), server->detail),
                      secrets);
  }
}

std::expected<std::string, ChatHttpError> CreditHttp::request_text(const CreditRequest& request) const {
  CreditExchange done = exchange(request);
  report(request, done);
  // The move comes after report, which still reads the error inside the body.
  return std::move(done.body);
}

// Takes the URL alone, so a body that failed to decode cannot slip into the error text.
ChatHttpError CreditHttp::decode_error(std::string_view url) {
  return ChatHttpError::parse(fmt::format("error decoding response body for url ({})", url_excerpt(url)));
}

}  // namespace app::credit
