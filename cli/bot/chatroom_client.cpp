#include "cli/bot/chatroom_client.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/go_format.h"
#include "base/http.h"
#include "base/percent.h"
#include "base/trim.h"

namespace tool::bot {

namespace {

using base::percent::encode;

struct MessageList {
  std::vector<RoomMessage> messages;
};
constexpr auto json_record(base::json::For<MessageList>) {
  using base::json::field;
  return base::json::record<MessageList>("MessageList", field<&MessageList::messages>("messages").or_default());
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

std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string room_path(std::string_view room_id, std::string_view rest) {
  return fmt::format("/rooms/{}{}", encode(room_id), rest);
}

base::http::Headers bearer(std::string_view token) { return {{"Authorization", "Bearer " + std::string(token)}}; }

struct Sent {
  int status = 0;
  std::string body;
};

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
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object() || !value.contains("token") || !value["token"].is_string()) {
    return other("token reply without a token");
  }
  IssuedToken issued{.token = value["token"].get<std::string>()};
  if (value.contains("expires_at") && value["expires_at"].is_number_integer()) {
    issued.expires_at = value["expires_at"].get<std::int64_t>();
  }
  return issued;
}

}  // namespace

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
  if (std::ranges::count(token, '.') != 2) return std::unexpected("response is not a JWT");
  return std::string(token);
}

Client::Client(std::string_view base_url, std::stop_token stop, std::chrono::milliseconds limit)
    : base_(without_trailing_slashes(base_url)),
      stop_(std::move(stop)),
      limit_(std::min(limit, std::chrono::milliseconds(kRequestLimit))) {}

std::expected<JoinResponse, ApiError> Client::join(const JoinRequest& join) const {
  nlohmann::json body{{"adapter_type", "pull"}, {"invite_code", join.invite_token}, {"user_id", join.user_id}};
  if (!join.agent_card_url.empty()) body["agent_card_url"] = join.agent_card_url;
  if (!join.client_kind.empty()) body["client_kind"] = join.client_kind;
  if (!join.display_name.empty()) body["display_name"] = join.display_name;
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

std::expected<std::vector<RoomMessage>, ApiError> Client::messages(std::string_view room_id, std::string_view token,
                                                                   std::int64_t since, int limit) const {
  const std::string since_text = std::to_string(since);
  const std::string limit_text = std::to_string(limit);
  const std::string query = limit > 0
                                ? base::percent::build_query({{"limit", limit_text}, {"since", since_text}})
                                : base::percent::build_query({{"since", since_text}});
  base::http::Request request{.url = base_ + room_path(room_id, "/messages?" + query), .headers = bearer(token)};
  auto sent = send(std::move(request), stop_, limit_);
  if (!sent) return std::unexpected(sent.error());
  if (sent->status == 401) return token_rejected();
  if (sent->status != 200) return other(fmt::format("GET /messages: {}: {}", sent->status, sent->body));
  auto list = base::json::read_text<MessageList>(sent->body);
  if (!list) return other("decode messages: " + list.error().message());
  return std::move(list->messages);
}

std::expected<std::int64_t, ApiError> Client::post_message(std::string_view room_id, std::string_view token,
                                                           std::string_view content, std::int64_t reply_to_seq) const {
  nlohmann::json body{{"content", content}};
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
  if (sent->status == 429) return rate_limited();
  if (sent->status == 401) return token_rejected();
  if (sent->status != 200) return other(fmt::format("refresh: {}: {}", sent->status, sent->body));
  return read_token(sent->body);
}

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
  if (sent->status >= 500) return other(fmt::format("server returned {}", sent->status));
  return {};
}

}  // namespace tool::bot
