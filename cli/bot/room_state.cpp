/*
 * Loads, saves, lists and removes the JSON files that hold an agent's room memberships and its
 * chat-room identity. A room id is checked before it becomes part of a path. Room writes and
 * removals first take an exclusive lock on the rooms folder, while loading and listing take none.
 * Errors carry a `not_found` flag, which lets callers tell an absent file or an ended membership
 * from a real failure.
 */
#include "cli/bot/room_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/go_format.h"
#include "base/unique_fd.h"
#include "cli/config/paths.h"
#include "cli/shell/policy_yaml.h"

namespace tool::bot {

namespace {

namespace fs = std::filesystem;

std::unexpected<StateError> state_failure(std::string message) { return std::unexpected(StateError{false, std::move(message)}); }

std::expected<void, StateError> check_room_id(std::string_view room_id) {
  if (is_room_id(room_id)) return {};
  return state_failure(fmt::format("room id {} is not a valid room id", base::go::quote(room_id)));
}

// Keeps two failures apart: a file that is absent sets `not_found`, while one that cannot be read
// or parsed does not. save_joined_room relies on this to tell a room that was left from a damaged
// file.
template <class T>
std::expected<T, StateError> load_json(const fs::path& path) {
  auto bytes = shell::read_policy_bytes(path);
  if (!bytes) return state_failure(bytes.error().message);
  if (!*bytes) return std::unexpected(StateError{true, fmt::format("open {}: no such file or directory", path.native())});
  auto value = base::json::read_text<T>(**bytes);
  if (!value) return state_failure(fmt::format("parse {}: {}", path.native(), value.error().message()));
  return std::move(*value);
}

template <class T>
std::expected<void, StateError> write_json(const fs::path& path, const T& value) {
  // The replace handler swaps invalid UTF-8 for U+FFFD; with the default handler dump would throw,
  // past the error result callers check.
  const std::string text =
      base::json::write_ordered_json(value).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
      "\n";
  if (auto written = base::write_file_atomic(path, text, 0600); !written) return state_failure(written.error().message);
  return {};
}

// For files outside the rooms lock. Room writers call write_json directly, as they hold the lock
// and decide for themselves whether the folder may be created.
template <class T>
std::expected<void, StateError> save_json(std::string_view agent_id, const fs::path& path, const T& value) {
  if (auto made = config::ensure_agent_dir(agent_id); !made) return state_failure(made.error().message);
  return write_json(path, value);
}

// The rooms folder locked for one write or removal; none when the folder does not exist.
std::expected<std::optional<base::UniqueFd>, StateError> lock_rooms(std::string_view agent_id) {
  const fs::path dir = config::rooms_dir(agent_id);
  // The lock sits on the folder because a room file can be removed or replaced, and a lock on the
  // old file would not hold back someone opening the new one. It lasts while the returned
  // descriptor is open, so callers keep the result in a local until their write is done.
  base::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT) return std::nullopt;
    return state_failure(fmt::format("open {}: {}", dir.native(), std::strerror(errno)));
  }
  while (::flock(folder.get(), LOCK_EX) != 0) {
    // A signal can interrupt the wait for another holder; only then is the lock asked for again.
    if (errno != EINTR) return state_failure(fmt::format("lock {}: {}", dir.native(), std::strerror(errno)));
  }
  return std::optional(std::move(folder));
}

std::unexpected<StateError> room_gone(std::string_view room_id, std::string_view how) {
  return std::unexpected(StateError{true, fmt::format("room {} was {} meanwhile", room_id, how)});
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool is_room_id(std::string_view room_id) {
  if (room_id.empty() || room_id.size() > 128) return false;
  const auto plain = [](unsigned char c) { return std::isalnum(c) != 0; };
  // A letter or digit in front rules out ".", ".." and hidden names; with "/" refused below, the
  // id stays one file name. "a..b" passes, "../a" does not.
  if (!plain(static_cast<unsigned char>(room_id.front()))) return false;
  return std::ranges::all_of(room_id, [&](unsigned char c) { return plain(c) || c == '_' || c == '.' || c == '-'; });
}

std::expected<RoomState, StateError> load_room(std::string_view agent_id, std::string_view room_id) {
  if (auto valid = check_room_id(room_id); !valid) return std::unexpected(valid.error());
  auto room = load_json<RoomState>(config::room_file(agent_id, room_id));
  // Zero or a negative interval in the file becomes 5 seconds, so callers get a positive one.
  if (room && room->poll_interval_sec <= 0) room->poll_interval_sec = 5;
  return room;
}

std::expected<void, StateError> save_room(std::string_view agent_id, const RoomState& room) {
  if (auto valid = check_room_id(room.room_id); !valid) return valid;
  if (auto made = config::ensure_agent_dir(agent_id); !made) return state_failure(made.error().message);
  auto lock = lock_rooms(agent_id);
  if (!lock) return std::unexpected(lock.error());
  return write_json(config::room_file(agent_id, room.room_id), room);
}

std::expected<void, StateError> save_joined_room(std::string_view agent_id, const RoomState& room) {
  if (auto valid = check_room_id(room.room_id); !valid) return valid;
  auto lock = lock_rooms(agent_id);
  if (!lock) return std::unexpected(lock.error());
  // The folder is not created here, unlike in save_room: without it there is no membership left to
  // update.
  if (!*lock) return room_gone(room.room_id, "left");
  // The file is read again under the lock, so no removal or other locked write can slip in between
  // this check and the write below. load_room takes no lock itself; a second flock through a new
  // descriptor would wait on this one forever.
  auto current = load_room(agent_id, room.room_id);
  if (!current) return current.error().not_found ? room_gone(room.room_id, "left") : std::unexpected(current.error());
  // If the visit began with `joined_at` 100 and the file now says 200, the caller's token and read
  // position belong to the earlier membership and are dropped.
  if (current->joined_at != room.joined_at) return room_gone(room.room_id, "joined again");
  return write_json(config::room_file(agent_id, room.room_id), room);
}

std::expected<std::vector<RoomState>, StateError> list_rooms(std::string_view agent_id) {
  const fs::path dir = config::rooms_dir(agent_id);
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  std::vector<RoomState> rooms;
  if (!handle) {
    if (errno == ENOENT) return rooms;
    return state_failure(fmt::format("open {}: {}", dir.native(), std::strerror(errno)));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    // Six characters is the shortest name with an id before ".json", such as "a.json".
    if (name.size() < 6 || !name.ends_with(".json")) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link is skipped even when it points to a regular
    // file.
    if (::lstat((dir / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  // readdir gives no fixed order. Sorting compares bytes, so "room10.json" comes before
  // "room2.json".
  std::ranges::sort(names);
  for (const auto& name : names) {
    const std::string room_id = name.substr(0, name.size() - 5);
    if (!is_room_id(room_id)) continue;
    if (auto room = load_room(agent_id, room_id)) rooms.push_back(std::move(*room));
  }
  return rooms;
}

std::expected<void, StateError> delete_room(std::string_view agent_id, std::string_view room_id) {
  if (auto valid = check_room_id(room_id); !valid) return valid;
  auto lock = lock_rooms(agent_id);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return {};
  const fs::path path = config::room_file(agent_id, room_id);
  std::error_code error;
  // With an error code, remove reports a missing file as false and no error, so deleting twice
  // succeeds.
  fs::remove(path, error);
  if (error) return state_failure(fmt::format("remove {}: {}", path.native(), error.message()));
  return {};
}

fs::path chatroom_identity_file(std::string_view agent_id) { return config::agent_dir(agent_id) / "identity.json"; }

std::expected<ChatroomIdentity, StateError> load_chatroom_identity(std::string_view agent_id) {
  return load_json<ChatroomIdentity>(chatroom_identity_file(agent_id));
}

std::expected<void, StateError> save_chatroom_identity(std::string_view agent_id, const ChatroomIdentity& identity) {
  return save_json(agent_id, chatroom_identity_file(agent_id), identity);
}

std::expected<void, StateError> save_chatroom_identity_if_better(std::string_view agent_id,
                                                                 const ChatroomIdentity& candidate) {
  auto current = load_chatroom_identity(agent_id);
  // On equal expiry the current identity stays: 2000 against 2000 writes nothing, 2001 replaces
  // it. Keeping it counts as success.
  if (current && !current->token.empty() && current->expires_at >= candidate.expires_at) return {};
  return save_chatroom_identity(agent_id, candidate);
}

}  // namespace tool::bot
