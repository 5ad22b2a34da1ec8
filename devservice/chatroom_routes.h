// The chat-room host's rooms ("/chatroom"), in memory. Members are pull adapters that
// read and post with a per-room member token; a join also hands out an identity token
// that reissues a refused member token.
//
//   POST   /chatroom/rooms                                {"created_by"?} → 201 {room_id,
//                                                         invite_code, short_code, owner_user_id,
//                                                         owner_token}: a room with a human owner
//   GET    /chatroom/i/<short code>                       the invite token, as text; 404 unknown
//   POST   /chatroom/rooms/<room>/join                    {invite_code, user_id, adapter_type,
//                                                         client_kind?, display_name?,
//                                                         agent_card_url?} → 201 the membership
//   GET    /chatroom/rooms/<room>/messages?since=&limit=  member bearer → {"messages":[…]} after
//                                                         `since`, at most `limit` (default 50)
//   POST   /chatroom/rooms/<room>/messages                member bearer, {"content",
//                                                         "reply_to_seq"?} → 201 {"seq"}; 413
//                                                         over 4096 bytes
//   DELETE /chatroom/rooms/<room>/members/<user>          member bearer (that member's) → 200;
//                                                         404 not a member
//   POST   /chatroom/rooms/<room>/token/refresh           member bearer → {token, expires_at};
//                                                         the old token stops working
//   POST   /chatroom/rooms/<room>/members/<user>/reissue-token
//                                                         identity bearer of that user → 201
//                                                         {token, expires_at}; 401/403 otherwise
//   GET    /chatroom/rooms/<room>/me                      member bearer → {user_id, user_name,
//                                                         mention_key}
//   GET    /chatroom/.well-known/agent-card.json          the host's agent card (the ping target)
// Member routes answer 401 for a missing, unknown, revoked or expired token. Ids in paths
// are percent-decoded segments.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::size_t kRoomMessageCap = 4096;

struct CreatedRoom {
  std::string room_id;
  std::string invite_code;  // the invite token
  std::string short_code;   // "i_…", resolved by GET /chatroom/i/<code>
  std::string owner_user_id;
  std::string owner_token;  // the owner's member token, to post as a person would
};

struct StoredMessage {
  std::int64_t seq = 0;
  std::string sender_user_id;
  std::string sender_user_name;
  std::string via;
  std::string content;
  std::optional<std::int64_t> reply_to_seq;
};

class ChatroomHost {
 public:
  virtual ~ChatroomHost() = default;

  virtual CreatedRoom create_room(std::string_view created_by = "owner") = 0;
  // A message from `user` as the service would store it (no size cap), e.g. a person's.
  virtual std::int64_t add_message(std::string_view room_id, std::string_view user, std::string_view content,
                                   std::string_view via = "web") = 0;
  virtual std::vector<StoredMessage> messages(std::string_view room_id) const = 0;
  // Every member token of the room stops working; identity tokens keep working.
  virtual void revoke_member_tokens(std::string_view room_id) = 0;
  // Identity tokens of the user stop working as well.
  virtual void revoke_identity(std::string_view user_id) = 0;
  // The life of member tokens handed out from now on (default 24 h).
  virtual void set_member_token_lifetime(std::chrono::seconds lifetime) = 0;
};

std::shared_ptr<ChatroomHost> install_chatroom_routes(Server& server);

}  // namespace devservice
