/*
 * Sends the sign-in requests and turns the replies into values or a SigninError. A caller first
 * gets a usable domain from signin_domain and passes it to the other calls; each of those writes
 * its JSON body, sends it through post_json, checks the HTTP status, and only then decodes the
 * reply. Decoding is lenient about absent fields, so the fields a caller cannot do without are
 * checked for emptiness afterwards. No state is kept between calls, so the device code must be
 * handed back in for each poll.
 */
#include "cli/identity/signin_client.h"

#include <chrono>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/http.h"
#include "base/trim.h"
#include "base/url.h"
#include "cli/config/public_server.h"

namespace tool::identity {

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeLimit = 30s;
constexpr std::size_t kMaxReplyBytes = 1 << 20;

struct CapsRequest {
  std::vector<std::string> caps;  // always an array, empty included
};
constexpr auto json_record(base::json::For<CapsRequest>) {
  return base::json::record<CapsRequest>("capsRequest", base::json::field<&CapsRequest::caps>("caps"));
}

struct PollRequest {
  std::string device_code;
};
constexpr auto json_record(base::json::For<PollRequest>) {
  return base::json::record<PollRequest>("pollRequest", base::json::field<&PollRequest::device_code>("device_code"));
}

// The field may be absent when decoding, so a reply without it reaches exchange_token as an empty
// string and gets that function's own message instead of a parse error.
struct ExchangeReply {
  std::string bundle;
};
constexpr auto json_record(base::json::For<ExchangeReply>) {
  return base::json::record<ExchangeReply>("exchangeResp",
                                           base::json::field<&ExchangeReply::bundle>("bundle").or_default());
}

// Both fields are optional, so any JSON object without them still decodes; an empty `message` then
// tells exchange_token to show the raw body.
struct ErrorReply {
  std::string error;
  std::string message;
};
constexpr auto json_record(base::json::For<ErrorReply>) {
  using base::json::field;
  return base::json::record<ErrorReply>("errorResp", field<&ErrorReply::error>("error").or_default(),
                                        field<&ErrorReply::message>("message").or_default());
}

struct Reply {
  int status = 0;
  std::string body;  // at most kMaxReplyBytes
};

// Joins `domain` and `path` as they stand, so `domain` must have no trailing "/", which
// signin_domain sees to. An HTTP error status is not a failure here: it is returned in the Reply,
// because the expected status differs by endpoint.
std::expected<Reply, SigninError> post_json(std::string_view domain, std::string_view path, std::string body,
                                            base::http::Headers headers) {
  headers.emplace_back("Content-Type", "application/json");
  Reply reply;
  const base::http::StreamHandlers handlers{
      .on_head = {},
      .on_body =
          [&reply](std::string_view piece) {
            // The body never grows past the limit, so this subtraction cannot wrap. With 6 bytes
            // of room, a piece of 10 adds its first 6 and stops the transfer; a piece of exactly 6
            // is kept whole and stops it too.
            const std::size_t room = kMaxReplyBytes - reply.body.size();
            reply.body.append(piece.substr(0, room));
            return piece.size() >= room ? base::http::Flow::Stop : base::http::Flow::Continue;
          },
  };
  auto end = base::http::stream({.method = "POST",
                                 .url = fmt::format("{}{}", domain, path),
                                 .headers = std::move(headers),
                                 .body = std::move(body),
                                 .time_limit = kTimeLimit,
                                 .connect_limit = std::nullopt},
                                handlers);
  // Two failures are told apart: the exchange as a whole failed, or the reply's body could not be
  // read.
  if (!end) return signin_failure(fmt::format("could not reach {}: {}", domain, end.error().message));
  if (end->body_error) return signin_failure(fmt::format("could not read the reply of {}: {}", domain, *end->body_error));
  reply.status = end->status;
  return reply;
}

// Called only after the status check, so an error page that is not JSON is reported with its
// status and text rather than as a parse failure.
template <class T>
std::expected<T, SigninError> read_reply(const Reply& reply) {
  auto value = base::json::read_text<T>(reply.body);
  if (!value) return signin_failure("server response was not JSON: " + value.error().message());
  return std::move(*value);
}

std::string trimmed_body(const Reply& reply) { return std::string(base::trim(reply.body)); }

}  // namespace

std::expected<std::string, SigninError> signin_domain(std::string_view flag_value) {
  // White space goes first, so that slashes before it are found: "host// " becomes "host". A value
  // of only slashes ends up empty and selects the public URL.
  std::string_view domain = base::trim(flag_value);
  while (domain.ends_with('/')) domain.remove_suffix(1);
  std::string chosen = domain.empty() ? config::public_chatroom_url() : std::string(domain);
  // Run on the chosen URL, so the configured default has to pass as well.
  if (auto transport = base::url::check_transport(chosen); !transport) {
    return signin_failure(fmt::format("sign-in domain {} refused: {}", base::go::quote(chosen), transport.error()));
  }
  return chosen;
}

std::expected<std::string, SigninError> exchange_token(std::string_view domain, std::string_view token,
                                                       const std::vector<std::string>& capabilities) {
  // The token is trimmed so that a line end picked up from a paste or a pipe does not land in the
  // header value.
  auto reply = post_json(domain, "/cli-keys/from-jwt", base::json::write_text(CapsRequest{capabilities}),
                         {{"Authorization", fmt::format("Bearer {}", base::trim(token))}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 201) {
    // A failed reply need not be JSON. With status 403, error "forbidden" and message "no access"
    // the text is "login failed (403 forbidden): no access"; without a usable message the trimmed
    // body is shown instead.
    auto problem = base::json::read_text<ErrorReply>(reply->body);
    if (problem && !problem->message.empty()) {
      return signin_failure(fmt::format("login failed ({} {}): {}", reply->status, problem->error, problem->message));
    }
    return signin_failure(fmt::format("login failed ({}): {}", reply->status, trimmed_body(*reply)));
  }
  auto answer = read_reply<ExchangeReply>(*reply);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->bundle.empty()) return signin_failure("server response missing bundle");
  return std::move(answer->bundle);
}

std::expected<DeviceStart, SigninError> start_device_signin(std::string_view domain,
                                                            const std::vector<std::string>& capabilities) {
  auto reply = post_json(domain, "/cli/device/start", base::json::write_text(CapsRequest{capabilities}), {});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 201) {
    return signin_failure(fmt::format("device start failed ({}): {}", reply->status, trimmed_body(*reply)));
  }
  auto start = read_reply<DeviceStart>(*reply);
  if (!start) return std::unexpected(std::move(start.error()));
  // Only the two codes are required. An absent verification_url stays empty and an absent interval
  // stays 0, which the caller has to handle.
  if (start->device_code.empty() || start->user_code.empty()) return signin_failure("server response missing device/user code");
  return std::move(*start);
}

// Makes a single poll; waiting and repeating are the caller's. States such as "pending" or
// "denied" are successful results here, and the status text is passed on without being checked
// against the known ones.
std::expected<DevicePoll, SigninError> poll_device_signin(std::string_view domain, std::string_view device_code) {
  auto reply = post_json(domain, "/cli/device/poll", base::json::write_text(PollRequest{std::string(device_code)}), {});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 200) return signin_failure(fmt::format("poll failed ({}): {}", reply->status, trimmed_body(*reply)));
  return read_reply<DevicePoll>(*reply);
}

}  // namespace tool::identity
