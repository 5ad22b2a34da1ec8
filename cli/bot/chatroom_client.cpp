/*
 * Talks to a chat-room server over HTTP and turns its replies into typed results. Each Client
 * method builds a request from base_, passes it through send with the shared stop_ and limit_, and
 * then judges the status itself, so the same code can mean different things per call. Transport
 * failures and unexpected statuses become ApiError::Kind::other; a refused token or a rate limit
 * gets its own kind where the method checks for it. Message pages take a longer path: the text is
 * repaired, parsed as one page, then decoded message by message. Invite tokens are handled by free
 * functions that need no Client.
 */
#include "cli/bot/chatroom_client.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/go_format.h"
#include "base/http.h"
#include "base/percent.h"
#include "base/trim.h"
#include "base/utf8.h"

namespace tool::bot {

namespace {

using base::percent::encode;

// Written as an escape of six ASCII bytes, the same length as the lone surrogate escape it
// replaces.
constexpr std::string_view kReplacementEscape = "\\ufffd";

// Kept as given, so that one message's fault stays with that message.
struct RawPage {
  std::vector<nlohmann::json> messages;
};
constexpr auto json_record(base::json::For<RawPage>) {
  using base::json::field;
  return base::json::record<RawPage>("MessageList", field<&RawPage::messages>("messages").or_default());
}

// The fallback when a full RoomMessage cannot be decoded: it reads nothing but the number, so
// read_message_page can still say which message was bad.
struct SeqOnly {
  std::int64_t seq = 0;
};
constexpr auto json_record(base::json::For<SeqOnly>) {
  using base::json::field;
  return base::json::record<SeqOnly>("Message", field<&SeqOnly::seq>("seq"));
}

// The code unit of the four hex digits at `at`, when there are four.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (const char c : text.substr(at, 4)) {
    // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xe, 0xe9.
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

// A character above U+FFFF is escaped as a pair, a high unit followed by a low one; either alone
// is not a character.
bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The escape starting at the backslash `at`; answers how many bytes it took.
std::size_t repair_escape(std::string_view text, std::size_t at, std::string& out) {
  // Requires text[at] to be a backslash inside a string. The returned count is what
  // repair_json_strings adds to its position, so it must cover exactly the input that was dealt
  // with here.
  const auto unit = at + 1 < text.size() && text[at + 1] == 'u' ? hex_unit(text, at + 2) : std::nullopt;
  if (!unit) {
    // Another escape, or a broken one the reader reports as it stands.
    out.append(text.substr(at, 2));
    // Taking both bytes keeps the quote in \" from being seen as the end of the string. With a
    // backslash as the last byte the answer is still 2, which moves the caller past the end and
    // stops its loop.
    return 2;
  }
  if (is_high_surrogate(*unit) && text.substr(at + 6, 2) == "\\u") {
    if (const auto low = hex_unit(text, at + 8); low && is_low_surrogate(*low)) {
      out.append(text.substr(at, 12));
      return 12;
    }
  }
  if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
    out.append(kReplacementEscape);
  } else {
    out.append(text.substr(at, 6));
  }
  return 6;
}

std::unexpected<ApiError> other(std::string message) {
  return std::unexpected(ApiError{ApiError::Kind::other, std::move(message)});
}
std::unexpected<ApiError> token_rejected() {
  return std::unexpected(ApiError{ApiError::Kind::token_rejected, "token rejected (401)"});
}
std::unexpected<ApiError> rate_limited() {
  return std::unexpected(ApiError{ApiError::Kind::rate_limited, "rate limited (429)"});
}

// Paths are appended with a leading slash, so the base must end without one, or the URL would hold
// a double slash.
std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Encodes the room id alone. rest is appended as given, so callers must encode any user-supplied
// part of it themselves, as leave and reissue_token do with the user id.
std::string room_path(std::string_view room_id, std::string_view rest) {
  return fmt::format("/rooms/{}{}", encode(room_id), rest);
}

base::http::Headers bearer(std::string_view token) { return {{"Authorization", "Bearer " + std::string(token)}}; }

struct Sent {
  int status = 0;
  std::string body;
};

// The single way out to the network for this client. An error here means that no response came
// back; a reply with a status, even 500, is a Sent that the caller has to judge.
std::expected<Sent, ApiError> send(base::http::Request request, std::stop_token stop,
                                   std::chrono::milliseconds limit) {
  request.time_limit = limit;
  request.stop = std::move(stop);
  auto response = base::http::exchange(request);
  if (!response) return other(std::move(response.error().message));
  // A body that did not arrive whole reads as what arrived; only the status decides.
  return Sent{response->status, std::move(response->body)};
}

std::expected<IssuedToken, ApiError> read_token(const std::string& body) {
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
  // ends in the same error as a missing token.
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object() || !value.contains("token") || !value["token"].is_string()) {
    return other("token reply without a token");
  }
  IssuedToken issued{.token = value["token"].get<std::string>()};
  // The expiry is optional: when it is absent or not an integer, the token is still returned and
  // expires_at keeps its default.
  if (value.contains("expires_at") && value["expires_at"].is_number_integer()) {
    issued.expires_at = value["expires_at"].get<std::int64_t>();
  }
  return issued;
}

}  // namespace

// Rewrites JSON text so that faults inside string literals no longer spoil the whole parse. One
// flag tracks whether the position is inside a string. Outside, bytes are copied untouched, so
// structural errors still reach the parser; inside, raw control bytes are escaped, and lone
// surrogates and malformed UTF-8 become U+FFFD.
std::string repair_json_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    // A quote seen here is a real delimiter, since escaped ones were consumed together with their
    // backslash by repair_escape.
    if (!in_string || c == '"') {
      if (c == '"') in_string = !in_string;
      out.push_back(c);
      ++at;
    } else if (c == '\\') {
      at += repair_escape(text, at, out);
    } else if (byte < 0x20) {
      out.append(fmt::format("\\u{:04x}", byte));
      ++at;
    } else if (byte < 0x80) {
      out.push_back(c);
      ++at;
    } else {
      const auto next = base::utf8::decode_next(text.substr(at));
      if (next.step == base::utf8::Step::character) {
        out.append(text.substr(at, next.length));
      } else {
        base::utf8::append(out, base::utf8::replacement_character);
      }
      at += next.length;
    }
  }
  return out;
}

// Fails only when the page itself cannot be read. Otherwise there is one entry per raw message, in
// the server's order: either the decoded message, or its error with the seq if that much was
// readable. Callers must check each entry, and must expect a bad one without a seq.
std::expected<std::vector<ListedMessage>, std::string> read_message_page(std::string_view body) {
  auto page = base::json::read_text<RawPage>(repair_json_strings(body));
  if (!page) return std::unexpected(page.error().message());
  std::vector<ListedMessage> listed;
  listed.reserve(page->messages.size());
  for (const auto& raw : page->messages) {
    auto message = base::json::read_value<RoomMessage>(raw);
    if (message) {
      const std::int64_t seq = message->seq;
      listed.push_back({.seq = seq, .message = std::move(*message)});
      continue;
    }
    auto seq = base::json::read_value<SeqOnly>(raw);
    listed.push_back({.seq = seq ? std::optional(seq->seq) : std::nullopt,
                      .message = std::unexpected(message.error().message())});
  }
  return listed;
}

// Reads the claims from the middle part of the token and leaves the signature part unexamined, so
// the result is what the token says about itself. Splitting keeps empty parts: "a.b" has two and
// is refused, while "a.b." has three and passes the count.
std::expected<InviteClaims, std::string> peek_invite(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::unexpected("not a JWT (3 parts expected)");
  auto payload = base::base64::decode_url(parts[1]);
  if (!payload) return std::unexpected(payload.error());
  auto claims = base::json::read_text<InviteClaims>(*payload);
  if (!claims) return std::unexpected(claims.error().message());
  // Other tokens can have the same three-part shape, so the kind claim is what tells an invite
  // apart.
  if (claims->kind != "invite") {
    return std::unexpected(fmt::format("token kind={}, expected invite", base::go::quote(claims->kind)));
  }
  return std::move(*claims);
}

std::expected<std::string, std::string> resolve_short_invite(std::string_view server, std::string_view code,
                                                             std::stop_token stop) {
  base::http::Request request{.url = without_trailing_slashes(server) + "/i/" + encode(code)};
  auto sent = send(std::move(request), std::move(stop), kRequestLimit);
  if (!sent) return std::unexpected(sent.error().message);
  if (sent->status != 200) return std::unexpected(fmt::format("server returned {}: {}", sent->status, sent->body));
  const std::string_view token = base::trim(sent->body);
  // Two dots mean three parts, the same shape peek_invite asks for. This turns away a page of
  // another sort that came with status 200; the claims themselves are not decoded here.
  if (std::ranges::count(token, '.') != 2) return std::unexpected("response is not a JWT");
  return std::string(token);
}

// kRequestLimit is a ceiling: a caller can shorten the time allowed per request but not lengthen
// it.
Client::Client(std::string_view base_url, std::stop_token stop, std::chrono::milliseconds limit)
    : base_(without_trailing_slashes(base_url)),
      stop_(std::move(stop)),
      limit_(std::min(limit, std::chrono::milliseconds(kRequestLimit))) {}

// Sends no Authorization header, because the invite token in the body is the credential. Only 201
// counts as joined; any other status becomes an error of kind other that carries the server's
// text.
std::expected<JoinResponse, ApiError> Client::join(const JoinRequest& join) const {
  nlohmann::json body{{"adapter_type", "pull"}, {"invite_code", join.invite_token}, {"user_id", join.user_id}};
  // Empty optional values are left out of the body rather than sent as empty strings.
  if (!join.agent_card_url.empty()) body["agent_card_url"] = join.agent_card_url;
  if (!join.client_kind.empty()) body["client_kind"] = join.client_kind;
  if (!join.display_name.empty()) body["display_name"] = join.display_name;
  // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD for it, so an odd
  // display name cannot end the call with an exception.
  base::http::Request request{.method = "POST",
                              .url = base_ + room_path(join.room_id, "/join"),
                              .headers = {{"Content-Type", "application/json"}},
                              .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  if (sent->status != 201) return other(fmt::format("join failed: {}: {}", sent->status, sent->body));
  auto reply = base::json::read_text<JoinResponse>(sent->body);
  if (!reply) return other("decode join response: " + reply.error().message());
  return std::move(*reply);
}

// A limit of zero or less leaves the parameter out of the query, so the page size is then up to
// the server. A message that fails to decode does not fail the call; it arrives as an error inside
// its own entry.
std::expected<std::vector<ListedMessage>, ApiError> Client::messages(std::string_view room_id, std::string_view token,
                                                                     std::int64_t since, int limit) const {
  const std::string since_text = std::to_string(since);
  const std::string limit_text = std::to_string(limit);
  const std::string query = limit > 0
                                ? base::percent::build_query({{"limit", limit_text}, {"since", since_text}})
                                : base::percent::build_query({{"since", since_text}});
  base::http::Request request{.url = base_ + room_path(room_id, "/messages?" + query), .headers = bearer(token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  // Kept apart from other failures so that the caller can tell a refused token from a server
  // fault.
  if (sent->status == 401) return token_rejected();
  if (sent->status != 200) return other(fmt::format("GET /messages: {}: {}", sent->status, sent->body));
  auto listed = read_message_page(sent->body);
  if (!listed) return other("decode messages: " + listed.error());
  return std::move(*listed);
}

std::expected<std::int64_t, ApiError> Client::post_message(std::string_view room_id, std::string_view token,
                                                           std::string_view content, std::int64_t reply_to_seq) const {
  nlohmann::json body{{"content", content}};
  // Zero or a negative number means the message is not a reply, and the field is omitted.
  if (reply_to_seq > 0) body["reply_to_seq"] = reply_to_seq;
  auto headers = bearer(token);
  headers.emplace_back("Content-Type", "application/json");
  base::http::Request request{.method = "POST",
                              .url = base_ + room_path(room_id, "/messages"),
                              .headers = std::move(headers),
                              .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  if (sent->status != 201) return other(fmt::format("POST /messages: {}: {}", sent->status, sent->body));
  const auto reply = nlohmann::json::parse(sent->body, nullptr, false);
  // The 201 already says the message was stored, so an unreadable reply is no error: reporting one
  // could make a caller post it twice. The answer 0 means the number is unknown.
  if (!reply.is_object() || !reply.contains("seq") || !reply["seq"].is_number_integer()) return 0;
  return reply["seq"].get<std::int64_t>();
}

std::expected<void, ApiError> Client::leave(std::string_view room_id, std::string_view user_id,
                                            std::string_view token) const {
  base::http::Request request{.method = "DELETE",
                              .url = base_ + room_path(room_id, "/members/" + encode(user_id)),
                              .headers = bearer(token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  // A 404 counts as success, so leaving again after the membership is gone does no harm.
  if (sent->status != 200 && sent->status != 404) {
    return other(fmt::format("DELETE /members: {}: {}", sent->status, sent->body));
  }
  return {};
}

std::expected<IssuedToken, ApiError> Client::refresh_token(std::string_view room_id, std::string_view token) const {
  base::http::Request request{
      .method = "POST", .url = base_ + room_path(room_id, "/token/refresh"), .headers = bearer(token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  // A rate limit and a refused token get separate kinds, since waiting can help with the first but
  // not with the second.
  if (sent->status == 429) return rate_limited();
  if (sent->status == 401) return token_rejected();
  if (sent->status != 200) return other(fmt::format("refresh: {}: {}", sent->status, sent->body));
  return read_token(sent->body);
}

// The bearer is the identity token, not a room token, so this call does not depend on the room
// token still being accepted. Both 401 and 403 are reported as a rejected token, and either 200 or
// 201 is a success.
std::expected<IssuedToken, ApiError> Client::reissue_token(std::string_view room_id, std::string_view user_id,
                                                           std::string_view identity_token) const {
  base::http::Request request{.method = "POST",
                              .url = base_ + room_path(room_id, "/members/" + encode(user_id) + "/reissue-token"),
                              .headers = bearer(identity_token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  if (sent->status == 401 || sent->status == 403) return token_rejected();
  if (sent->status == 429) return rate_limited();
  if (sent->status != 200 && sent->status != 201) {
    return other(fmt::format("reissue-token: {}: {}", sent->status, sent->body));
  }
  return read_token(sent->body);
}

std::expected<MeResponse, ApiError> Client::me(std::string_view room_id, std::string_view token) const {
  base::http::Request request{.url = base_ + room_path(room_id, "/me"), .headers = bearer(token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  if (sent->status == 401) return token_rejected();
  if (sent->status != 200) return other(fmt::format("GET /me: {}: {}", sent->status, sent->body));
  auto reply = base::json::read_text<MeResponse>(sent->body);
  if (!reply) return other("decode /me: " + reply.error().message());
  return std::move(*reply);
}

std::expected<void, ApiError> Client::ping() const {
  base::http::Request request{.url = base_ + "/.well-known/agent-card.json"};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  // Asks only whether the server answers. A 404 for the card still passes, while 503 fails.
  if (sent->status >= 500) return other(fmt::format("server returned {}", sent->status));
  return {};
}

}  // namespace tool::bot
