// The chat-room service's client: invites, join, messages, post, leave, token refresh
// and reissue, the member's own profile and a reachability probe. A pull member reads
// and posts over HTTPS with JSON, authenticated by its per-room member token.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace tool::bot {

struct ApiError {
  enum class Kind { token_rejected, rate_limited, other };
  Kind kind = Kind::other;
  std::string message;

  bool token_rejected() const { return kind == Kind::token_rejected; }
  bool rate_limited() const { return kind == Kind::rate_limited; }
};

struct InviteClaims {
  std::string kind;
  std::string room_id;
  std::string created_by;
  std::int64_t exp = 0;
};
constexpr auto json_record(base::json::For<InviteClaims>) {
  using base::json::field;
  return base::json::record<InviteClaims>(
      "InviteClaims", field<&InviteClaims::kind>("kind").or_default(),
      field<&InviteClaims::room_id>("room_id").or_default(), field<&InviteClaims::created_by>("created_by").or_default(),
      field<&InviteClaims::exp>("exp").or_default());
}

struct JoinResponse {
  bool ok = false;
  std::string room_id;
  std::string user_id;
  std::string adapter_type;
  std::string member_token;
  std::int64_t expires_at = 0;
  std::optional<std::string> identity_token;
  std::optional<std::int64_t> identity_expires_at;
};
constexpr auto json_record(base::json::For<JoinResponse>) {
  using base::json::field;
  return base::json::record<JoinResponse>(
      "JoinResponse", field<&JoinResponse::ok>("ok").or_default(), field<&JoinResponse::room_id>("room_id").or_default(),
      field<&JoinResponse::user_id>("user_id"), field<&JoinResponse::adapter_type>("adapter_type").or_default(),
      field<&JoinResponse::member_token>("member_token"), field<&JoinResponse::expires_at>("expires_at"),
      field<&JoinResponse::identity_token>("identity_token"),
      field<&JoinResponse::identity_expires_at>("identity_expires_at"));
}

struct MeResponse {
  std::string user_id;
  std::string user_name;
  std::string mention_key;
};
constexpr auto json_record(base::json::For<MeResponse>) {
  using base::json::field;
  return base::json::record<MeResponse>("MeResponse", field<&MeResponse::user_id>("user_id").or_default(),
                                        field<&MeResponse::user_name>("user_name").or_default(),
                                        field<&MeResponse::mention_key>("mention_key").or_default());
}

struct RoomMessage {
  std::int64_t seq = 0;
  std::string sender_user_id;
  std::optional<std::string> sender_user_name;
  std::string sender_agent_ipv6;
  std::string via;
  std::string type;
  std::string content;
  std::optional<std::int64_t> reply_to_seq;
  std::int64_t reply_chain_depth = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> room_id;
};
constexpr auto json_record(base::json::For<RoomMessage>) {
  using base::json::field;
  return base::json::record<RoomMessage>(
      "Message", field<&RoomMessage::seq>("seq"), field<&RoomMessage::sender_user_id>("sender_user_id").or_default(),
      field<&RoomMessage::sender_user_name>("sender_user_name"),
      field<&RoomMessage::sender_agent_ipv6>("sender_agent_ipv6").or_default().nullable(),
      field<&RoomMessage::via>("via").or_default().nullable(), field<&RoomMessage::type>("type").or_default().nullable(),
      field<&RoomMessage::content>("content").or_default(), field<&RoomMessage::reply_to_seq>("reply_to_seq"),
      field<&RoomMessage::reply_chain_depth>("reply_chain_depth").or_default().nullable(),
      field<&RoomMessage::created_at>("created_at").or_default().nullable(),
      field<&RoomMessage::room_id>("room_id"));
}

struct ListedMessage {
  std::optional<std::int64_t> seq;                  // none when not even the seq reads
  std::expected<RoomMessage, std::string> message;  // why it cannot be decoded
};

// The body of a message list, {"messages": [...]}, in the order listed, read so that one
// message never costs the others: text inside a JSON string that the reader would refuse
// (bytes that are not UTF-8, a lone surrogate escape, a raw control character) is
// repaired first, and each message is then decoded on its own. One that still cannot be
// decoded comes back as its reason, with its seq when that much can be read, so the room
// can move past it. Only a body that is no such list at all is an error.
std::expected<std::vector<ListedMessage>, std::string> read_message_page(std::string_view body);

// `text` with every JSON string made readable: invalid UTF-8 and unpaired surrogate
// escapes become U+FFFD, raw control characters their \u escape. Everything outside
// strings, and valid strings, stay byte for byte.
std::string repair_json_strings(std::string_view text);

struct IssuedToken {
  std::string token;
  std::int64_t expires_at = 0;
};

struct JoinRequest {
  std::string invite_token;
  std::string room_id;
  std::string user_id;
  std::string client_kind;
  std::string display_name;
  std::string agent_card_url;
};

inline constexpr std::chrono::seconds kRequestLimit{30};

// The invite token's claims, read locally: the service checks the signature at join.
std::expected<InviteClaims, std::string> peek_invite(std::string_view token);

// GET <server>/i/<code>: the invite token a short code stands for.
std::expected<std::string, std::string> resolve_short_invite(std::string_view server, std::string_view code,
                                                             std::stop_token stop = {});

class Client {
 public:
  // Trailing "/" of the base URL are dropped. `limit` bounds each request (at most 30 s);
  // `stop` ends one in flight.
  explicit Client(std::string_view base_url, std::stop_token stop = {},
                  std::chrono::milliseconds limit = kRequestLimit);

  const std::string& base_url() const { return base_; }

  std::expected<JoinResponse, ApiError> join(const JoinRequest& request) const;
  // Each message as decoded on its own: one the bot cannot read does not cost the page.
  std::expected<std::vector<ListedMessage>, ApiError> messages(std::string_view room_id, std::string_view token,
                                                               std::int64_t since, int limit) const;
  // The new message's seq (0 when the reply cannot be read).
  std::expected<std::int64_t, ApiError> post_message(std::string_view room_id, std::string_view token,
                                                     std::string_view content, std::int64_t reply_to_seq) const;
  std::expected<void, ApiError> leave(std::string_view room_id, std::string_view user_id,
                                      std::string_view token) const;
  std::expected<IssuedToken, ApiError> refresh_token(std::string_view room_id, std::string_view token) const;
  std::expected<IssuedToken, ApiError> reissue_token(std::string_view room_id, std::string_view user_id,
                                                     std::string_view identity_token) const;
  std::expected<MeResponse, ApiError> me(std::string_view room_id, std::string_view token) const;
  // Any answer below 500 counts as reachable.
  std::expected<void, ApiError> ping() const;

 private:
  std::string base_;
  std::stop_token stop_;
  std::chrono::milliseconds limit_;
};

}  // namespace tool::bot
