// The poll daemon's files in an agent's folder: one room file per joined room
// (rooms/<room id>.json) and the chat-room identity (identity.json), whose longer-lived
// token reissues a refused member token. Both are written atomically, owner-only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace tool::bot {

struct RoomState {
  std::string server;
  std::string room_id;
  std::string user_id;
  std::optional<std::string> user_name;    // written only when set
  std::optional<std::string> mention_key;  // written only when set
  std::string member_token;
  std::int64_t expires_at = 0;
  std::int64_t last_seq = 0;
  int poll_interval_sec = 5;
  std::int64_t joined_at = 0;
};
constexpr auto json_record(base::json::For<RoomState>) {
  using base::json::field;
  return base::json::record<RoomState>(
      "RoomState", field<&RoomState::server>("server").or_default(), field<&RoomState::room_id>("room_id"),
      field<&RoomState::user_id>("user_id").or_default(), field<&RoomState::user_name>("user_name").omit_if_none(),
      field<&RoomState::mention_key>("mention_key").omit_if_none(),
      field<&RoomState::member_token>("member_token").or_default(),
      field<&RoomState::expires_at>("expires_at").or_default(), field<&RoomState::last_seq>("last_seq").or_default(),
      field<&RoomState::poll_interval_sec>("poll_interval_sec").or_default(),
      field<&RoomState::joined_at>("joined_at").or_default());
}

struct ChatroomIdentity {
  std::string server;
  std::string user_id;
  std::string token;
  std::int64_t expires_at = 0;
  std::int64_t issued_at = 0;
};
constexpr auto json_record(base::json::For<ChatroomIdentity>) {
  using base::json::field;
  return base::json::record<ChatroomIdentity>(
      "ChatroomIdentity", field<&ChatroomIdentity::server>("server").or_default(),
      field<&ChatroomIdentity::user_id>("user_id").or_default(), field<&ChatroomIdentity::token>("token").or_default(),
      field<&ChatroomIdentity::expires_at>("expires_at").or_default(),
      field<&ChatroomIdentity::issued_at>("issued_at").or_default());
}

struct StateError {
  bool not_found = false;
  std::string message;
};

// Room ids come from invites and the service; only these reach a file name: a letter or
// digit, then up to 127 letters, digits, "_", "." and "-".
bool is_room_id(std::string_view room_id);

// Writing and removing a room file take turns under a lock on the rooms folder, held
// only for the write itself.
std::expected<RoomState, StateError> load_room(std::string_view agent_id, std::string_view room_id);
std::expected<void, StateError> save_room(std::string_view agent_id, const RoomState& room);
// The daemon's write-back: replaces the room file only while it still holds the
// membership `room` was read from (the same `joined_at`), so a room left or joined again
// during a visit is neither brought back nor overwritten; `not_found` then.
std::expected<void, StateError> save_joined_room(std::string_view agent_id, const RoomState& room);
// In name order; unreadable or foreign entries are passed over. No rooms folder: none.
std::expected<std::vector<RoomState>, StateError> list_rooms(std::string_view agent_id);
// A missing file is no error.
std::expected<void, StateError> delete_room(std::string_view agent_id, std::string_view room_id);

std::filesystem::path chatroom_identity_file(std::string_view agent_id);
std::expected<ChatroomIdentity, StateError> load_chatroom_identity(std::string_view agent_id);
std::expected<void, StateError> save_chatroom_identity(std::string_view agent_id, const ChatroomIdentity& identity);
// Keeps the current identity unless it cannot be loaded, holds no token, or expires
// strictly earlier than `candidate`.
std::expected<void, StateError> save_chatroom_identity_if_better(std::string_view agent_id,
                                                                 const ChatroomIdentity& candidate);

}  // namespace tool::bot
