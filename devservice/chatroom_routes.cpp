/*
 * Keeps chat rooms, their members, messages and access tokens in memory and serves them over HTTP.
 * A room is created with an invite; joining with that invite yields a short-lived member token,
 * used to read, post, refresh and leave, and a longer-lived identity token, used to obtain a new
 * member token. One Host object holds all of this behind a single mutex, shared by the route
 * handlers and by the caller of install_chatroom_routes. The dispatching methods split the path
 * without the lock, and the operation they choose takes it once, since it is not recursive.
 */
#include "devservice/chatroom_routes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "base/uuid.h"
#include "devservice/request_parts.h"
#include "devservice/test_jwt.h"

namespace devservice {

namespace {

using json = nlohmann::json;

constexpr std::string_view kRoomsPrefix = "/chatroom/rooms/";
constexpr std::string_view kShortPrefix = "/chatroom/i/";
// In seconds: 7 * 24 * 3600 = 604800, added to the current time for the invite's exp claim.
constexpr std::int64_t kInviteLifetime = 7 * 24 * 3600;
// 30 days is 2592000 seconds, against a default of one day for member tokens, so an identity token
// can still replace a member token that has run out.
constexpr std::int64_t kIdentityLifetime = 30 * 24 * 3600;
constexpr int kDefaultPage = 50;

// Two UUIDs without their dashes give 64 hex digits, which is the most a caller can ask for; a
// larger count would silently return 64.
std::string random_hex(std::size_t digits) {
  std::string id = base::uuid_v4() + base::uuid_v4();
  std::erase(id, '-');
  return id.substr(0, digits);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One path segment, percent-decoded; none for a broken escape.
std::optional<std::string> decode_segment(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" has i + 2 = 2 below its size of 3 and passes,
    // while "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2F" the digits are 2 and 15, giving 2 * 16 + 15 = 47, the code of "/".
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own increment steps past the percent sign.
    i += 2;
  }
  return out;
}

// The path after `prefix`, split at "/" and decoded.
std::optional<std::vector<std::string>> segments_after(const RecordedRequest& request, std::string_view prefix) {
  std::string_view path = request.target;
  path = path.substr(0, path.find('?'));
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  std::vector<std::string> parts;
  while (true) {
    const auto slash = path.find('/');
    // Splitting comes before decoding, so an escaped slash stays inside its segment:
    // "members/a%2Fb" gives "members" and "a/b". An empty segment fails the whole path, which also
    // rules out a trailing slash.
    auto part = decode_segment(path.substr(0, slash));
    if (!part || part->empty()) return std::nullopt;
    parts.push_back(std::move(*part));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The first pair with this key decides, even if a later one would parse better. A missing key, an
// empty value, a non-number or a number too large for 64 bits gives the fallback.
std::int64_t query_integer(const RecordedRequest& request, std::string_view key, std::int64_t fallback) {
  const auto question = request.target.find('?');
  if (question == std::string::npos) return fallback;
  std::string_view query = std::string_view(request.target).substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The "=" must follow the key directly, so "since" does not match "since_id=4".
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      const std::string_view value = pair.substr(key.size() + 1);
      std::int64_t number = 0;
      // Parsing stops at the first character that is no digit, so "12x" counts as 12.
      if (std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc()) return number;
      return fallback;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return fallback;
}

// What a room knows of one participant. The name and via are copied into a message when it is
// posted, so a later change here leaves older messages as they were.
struct Member {
  std::string user_id;
  std::string user_name;
  std::string via;
};

// A message's seq is its position in messages plus one, and depths has an entry for every stored
// message; append maintains both, so messages should be added only through it.
struct Room {
  std::string id;
  std::string created_by;
  std::string invite;
  std::map<std::string, Member> members;  // by user id
  std::vector<StoredMessage> messages;
  std::map<std::int64_t, std::int64_t> depths;  // seq → reply chain depth
};

// What a token entitles its holder to. Member tokens name a room; identity tokens leave room_id
// empty because they speak for the user in whichever rooms that user belongs to.
struct Grant {
  std::string room_id;
  std::string user_id;
  std::int64_t expires_at = 0;
};

// Public methods take mutex_ themselves or hand over to a private request method that does. The
// helpers create_locked, issue_member, append, member_of and token_reply expect it to be held
// already; locking again inside them would hang or worse.
class Host final : public ChatroomHost {
 public:
  CreatedRoom create_room(std::string_view created_by) override {
    std::lock_guard lock(mutex_);
    return create_locked(std::string(created_by.empty() ? "owner" : created_by));
  }

  // Returns the new seq, or 0 for an unknown room; real numbers start at 1, so 0 cannot be
  // mistaken for a message. The user need not be a member, and the given id also serves as the
  // display name.
  std::int64_t add_message(std::string_view room_id, std::string_view user, std::string_view content,
                           std::string_view via) override {
    std::lock_guard lock(mutex_);
    auto room = rooms_.find(std::string(room_id));
    if (room == rooms_.end()) return 0;
    return append(room->second, std::string(user), std::string(user), std::string(via), std::string(content),
                  std::nullopt);
  }

  std::vector<StoredMessage> messages(std::string_view room_id) const override {
    std::lock_guard lock(mutex_);
    auto room = rooms_.find(std::string(room_id));
    return room == rooms_.end() ? std::vector<StoredMessage>{} : room->second.messages;
  }

  // Memberships and identity tokens stay, so members get 401 until they reissue a token or join
  // again.
  void revoke_member_tokens(std::string_view room_id) override {
    std::lock_guard lock(mutex_);
    std::erase_if(member_tokens_, [&](const auto& entry) { return entry.second.room_id == room_id; });
  }

  // Drops the user's identity tokens for all rooms at once. Member tokens already issued keep
  // working until they expire.
  void revoke_identity(std::string_view user_id) override {
    std::lock_guard lock(mutex_);
    std::erase_if(identity_tokens_, [&](const auto& entry) { return entry.second.user_id == user_id; });
  }

  // Applies to tokens issued from now on, as expiry is fixed at issue. A lifetime of zero or less
  // produces tokens that are expired from the start.
  void set_member_token_lifetime(std::chrono::seconds lifetime) override {
    std::lock_guard lock(mutex_);
    member_lifetime_ = lifetime.count();
  }

  Reply create(const RecordedRequest& request) {
    // An empty body is read as an empty object, so a room can be created without sending JSON;
    // created_by then falls back to "owner".
    const json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (!body.is_object()) return error_reply(400, "body must be a JSON object");
    std::lock_guard lock(mutex_);
    const CreatedRoom room = create_locked(body.value("created_by", std::string("owner")));
    return json_reply(201, {{"room_id", room.room_id},
                            {"invite_code", room.invite_code},
                            {"short_code", room.short_code},
                            {"owner_user_id", room.owner_user_id},
                            {"owner_token", room.owner_token}});
  }

  Reply short_invite(const RecordedRequest& request) {
    auto parts = segments_after(request, kShortPrefix);
    std::lock_guard lock(mutex_);
    if (!parts || parts->size() != 1) return error_reply(404, "unknown short code");
    auto found = short_codes_.find(parts->front());
    if (found == short_codes_.end()) return error_reply(404, "unknown short code");
    return Reply{.headers = {{"Content-Type", "text/plain"}}, .body = found->second + "\n"};
  }

  // The number of segments is tested before any is indexed, and the lock is not yet held because
  // the chosen method takes it.
  Reply room_post(const RecordedRequest& request) {
    auto parts = segments_after(request, kRoomsPrefix);
    if (!parts) return error_reply(404, "no route");
    const auto& p = *parts;
    if (p.size() == 2 && p[1] == "join") return join(p[0], request);
    if (p.size() == 2 && p[1] == "messages") return post(p[0], request);
    if (p.size() == 3 && p[1] == "token" && p[2] == "refresh") return refresh(p[0], request);
    if (p.size() == 4 && p[1] == "members" && p[3] == "reissue-token") return reissue(p[0], p[2], request);
    return error_reply(404, "no route");
  }

  Reply room_get(const RecordedRequest& request) {
    auto parts = segments_after(request, kRoomsPrefix);
    if (!parts || parts->size() != 2) return error_reply(404, "no route");
    if ((*parts)[1] == "messages") return list(parts->front(), request);
    if ((*parts)[1] == "me") return me(parts->front(), request);
    return error_reply(404, "no route");
  }

  Reply room_delete(const RecordedRequest& request) {
    auto parts = segments_after(request, kRoomsPrefix);
    if (!parts || parts->size() != 3 || (*parts)[1] != "members") return error_reply(404, "no route");
    // The checks, the removal and the notice share one lock, so no other request sees the member
    // gone with tokens still stored.
    std::lock_guard lock(mutex_);
    auto grant = member_of(parts->front(), request);
    if (!grant) return error_reply(401, "invalid member token");
    // A member can remove only itself: a valid token of the same room with another user's id in
    // the path gets 403, not 401.
    if (grant->user_id != (*parts)[2]) return error_reply(403, "not your membership");
    auto& room = rooms_.at(grant->room_id);
    if (room.members.erase((*parts)[2]) == 0) return error_reply(404, "not a member");
    // Without this, old tokens would fail while the user is out but come alive again after a
    // rejoin, since member_of looks for membership by user id. Tokens for other rooms are kept.
    std::erase_if(member_tokens_, [&](const auto& entry) {
      return entry.second.room_id == grant->room_id && entry.second.user_id == (*parts)[2];
    });
    append(room, "system", "system", "system", (*parts)[2] + " left", std::nullopt);
    return json_reply(200, {{"ok", true}});
  }

 private:
  CreatedRoom create_locked(std::string created_by) {
    Room room{.id = "rm_" + random_hex(12), .created_by = created_by};
    room.invite = mint_jwt({{"kind", "invite"},
                            {"room_id", room.id},
                            {"created_by", created_by},
                            {"exp", base::time::now_s() + kInviteLifetime}});
    const std::string code = "i_" + random_hex(10);
    short_codes_[code] = room.invite;
    // The creator is a member from the start and needs no join, so the message list begins empty,
    // with no "joined" notice.
    room.members[created_by] = Member{created_by, created_by, "web"};
    const std::string token = issue_member(room.id, created_by);
    // The result is copied out before the room is moved into the map, as the move leaves room's
    // strings unspecified.
    CreatedRoom created{room.id, room.invite, code, created_by, token};
    rooms_.emplace(room.id, std::move(room));
    return created;
  }

  std::string issue_member(const std::string& room_id, const std::string& user_id) {
    const std::string token = "mt_" + random_hex(32);
    member_tokens_[token] = Grant{room_id, user_id, base::time::now_s() + member_lifetime_};
    return token;
  }

  std::int64_t append(Room& room, std::string user, std::string name, std::string via, std::string content,
                      std::optional<std::int64_t> reply_to) {
    // Numbers run from 1 without gaps; this relies on messages never being removed from a room.
    const std::int64_t seq = static_cast<std::int64_t>(room.messages.size()) + 1;
    std::int64_t depth = 0;
    if (reply_to) {
      // A reply sits one level below its parent: message 1 has depth 0, message 2 answering 1 has
      // depth 1, message 3 answering 2 has depth 2. A reply to an unknown seq gets depth 0 but
      // keeps the number it named.
      if (auto parent = room.depths.find(*reply_to); parent != room.depths.end()) depth = parent->second + 1;
    }
    room.depths[seq] = depth;
    room.messages.push_back(StoredMessage{seq, std::move(user), std::move(name), std::move(via), std::move(content),
                                          reply_to});
    return seq;
  }

  // Under mutex_: the grant of a live member token of this room.
  std::optional<Grant> member_of(const std::string& room_id, const RecordedRequest& request) {
    auto token = bearer(request);
    if (!token) return std::nullopt;
    auto found = member_tokens_.find(std::string(*token));
    if (found == member_tokens_.end() || found->second.room_id != room_id) return std::nullopt;
    // A token is already dead in the second it expires, as equality counts as expired. It stays in
    // the map but is refused.
    if (found->second.expires_at <= base::time::now_s()) return std::nullopt;
    // Membership is checked on top of the token, so callers that get a grant may use at() for the
    // room and the member while they hold the lock.
    if (!rooms_.contains(room_id) || !rooms_.at(room_id).members.contains(found->second.user_id)) return std::nullopt;
    // Returned as a copy, which lets refresh erase the token's entry and still use the user id.
    return found->second;
  }

  // The token must have been stored just before by issue_member under the same lock; at() throws
  // for an unknown one.
  Reply token_reply(int status, const std::string& token) {
    return json_reply(status, {{"token", token}, {"expires_at", member_tokens_.at(token).expires_at}});
  }

  Reply join(const std::string& room_id, const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    // The body is validated before the lock is taken; each type test follows its presence test, so
    // the get calls below cannot meet a wrong type.
    if (!body.is_object() || !body.contains("invite_code") || !body["invite_code"].is_string() ||
        !body.contains("user_id") || !body["user_id"].is_string() || body["user_id"].get<std::string>().empty()) {
      return error_reply(400, "invite_code and user_id are required");
    }
    std::lock_guard lock(mutex_);
    auto room = rooms_.find(room_id);
    if (room == rooms_.end()) return error_reply(404, "no such room");
    if (body["invite_code"].get<std::string>() != room->second.invite) return error_reply(403, "invalid invite");
    const std::string user_id = body["user_id"];
    const std::string name = body.value("display_name", user_id);
    // Only "human" maps to "web"; a missing or different client_kind counts as "agent".
    const std::string via = body.value("client_kind", std::string("external_agent")) == "human" ? "web" : "agent";
    // Must be read before the next line writes the member, after which it would be true for
    // everyone.
    const bool rejoin = room->second.members.contains(user_id);
    // Joining again updates the name and via without a second "joined" notice, and the tokens from
    // the earlier join remain valid.
    room->second.members[user_id] = Member{user_id, name, via};
    if (!rejoin) append(room->second, "system", "system", "system", user_id + " joined", std::nullopt);
    const std::string member = issue_member(room_id, user_id);
    const std::string identity = "it_" + random_hex(32);
    identity_tokens_[identity] = Grant{"", user_id, base::time::now_s() + kIdentityLifetime};
    return json_reply(201, {{"ok", true},
                            {"room_id", room_id},
                            {"user_id", user_id},
                            {"adapter_type", body.value("adapter_type", std::string("pull"))},
                            {"member_token", member},
                            {"expires_at", member_tokens_.at(member).expires_at},
                            {"identity_token", identity},
                            {"identity_expires_at", identity_tokens_.at(identity).expires_at}});
  }

  Reply list(const std::string& room_id, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (!member_of(room_id, request)) return error_reply(401, "invalid member token");
    const std::int64_t since = query_integer(request, "since", 0);
    // A limit of 0 or below becomes 1 and one above 500 becomes 500, so a page can always make
    // progress.
    const std::int64_t limit = std::clamp<std::int64_t>(query_integer(request, "limit", kDefaultPage), 1, 500);
    json out = json::array();
    const auto& room = rooms_.at(room_id);
    for (const auto& message : room.messages) {
      // since is exclusive, so a client passes the last seq it has seen. With 120 messages and the
      // default page, since=0 gives 1 to 50, since=50 gives 51 to 100 and since=100 gives 101 to
      // 120.
      if (message.seq <= since) continue;
      if (static_cast<std::int64_t>(out.size()) >= limit) break;
      out.push_back({{"seq", message.seq},
                     {"room_id", room_id},
                     {"sender_user_id", message.sender_user_id},
                     {"sender_user_name", message.sender_user_name},
                     {"sender_agent_ipv6", ""},
                     {"via", message.via},
                     {"type", "text"},
                     {"content", message.content},
                     {"reply_to_seq", message.reply_to_seq ? json(*message.reply_to_seq) : json(nullptr)},
                     {"reply_chain_depth", room.depths.at(message.seq)},
                     {"created_at", base::time::now_s()}});
    }
    // Built by hand so that invalid UTF-8 in a stored message is replaced on output instead of
    // making dump throw.
    return Reply{.headers = {{"Content-Type", "application/json"}},
                 .body = json{{"messages", out}}.dump(-1, ' ', false, json::error_handler_t::replace)};
  }

  Reply post(const std::string& room_id, const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("content") || !body["content"].is_string()) {
      return error_reply(400, "content is required");
    }
    std::lock_guard lock(mutex_);
    auto grant = member_of(room_id, request);
    if (!grant) return error_reply(401, "invalid member token");
    const std::string content = body["content"];
    // Measured in bytes, not characters, and checked after the token, so a stranger with an
    // oversized message gets 401. Content of exactly the cap is accepted.
    if (content.size() > kRoomMessageCap) return error_reply(413, "content too long");
    std::optional<std::int64_t> reply_to;
    // A reply_to_seq that is null or not an integer is ignored and the message is stored as a
    // plain one.
    if (body.contains("reply_to_seq") && body["reply_to_seq"].is_number_integer()) reply_to = body["reply_to_seq"];
    auto& room = rooms_.at(room_id);
    const Member& member = room.members.at(grant->user_id);
    return json_reply(201, {{"seq", append(room, member.user_id, member.user_name, member.via, content, reply_to)}});
  }

  // Swaps a still valid token for a new one with a full lifetime. The old one stops working at
  // once, so a client must keep the token from the reply; an expired token cannot be refreshed and
  // needs reissue.
  Reply refresh(const std::string& room_id, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto grant = member_of(room_id, request);
    if (!grant) return error_reply(401, "invalid member token");
    // The bearer is present here, because member_of has already found a grant through it.
    member_tokens_.erase(std::string(*bearer(request)));
    return token_reply(200, issue_member(room_id, grant->user_id));
  }

  // Takes the identity token as bearer, not a member token, so it works after the member token has
  // expired or been revoked. It adds a token without erasing the user's others.
  Reply reissue(const std::string& room_id, const std::string& user_id, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto token = bearer(request);
    auto found = token ? identity_tokens_.find(std::string(*token)) : identity_tokens_.end();
    if (found == identity_tokens_.end() || found->second.expires_at <= base::time::now_s()) {
      return error_reply(401, "invalid identity token");
    }
    if (found->second.user_id != user_id) return error_reply(403, "identity is another user's");
    auto room = rooms_.find(room_id);
    // An unknown room and a room the user is not in get the same 403, so the reply does not tell
    // them apart.
    if (room == rooms_.end() || !room->second.members.contains(user_id)) return error_reply(403, "not a member");
    return token_reply(201, issue_member(room_id, user_id));
  }

  Reply me(const std::string& room_id, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto grant = member_of(room_id, request);
    if (!grant) return error_reply(401, "invalid member token");
    const Member& member = rooms_.at(room_id).members.at(grant->user_id);
    return json_reply(200,
                      {{"user_id", member.user_id}, {"user_name", member.user_name}, {"mention_key", "@" + member.user_name}});
  }

  // Guards the maps and the lifetime below; mutable so that the const messages method can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Room> rooms_;
  std::map<std::string, std::string> short_codes_;
  std::map<std::string, Grant> member_tokens_;
  std::map<std::string, Grant> identity_tokens_;
  // One day, in seconds, until set_member_token_lifetime changes it.
  std::int64_t member_lifetime_ = 24 * 3600;
};

}  // namespace

std::shared_ptr<ChatroomHost> install_chatroom_routes(Server& server) {
  auto host = std::make_shared<Host>();
  // Exact path without a trailing slash, so it does not overlap the POST prefix route below, whose
  // prefix ends in "/". Handlers capture the shared pointer, which keeps the host alive for as
  // long as the server keeps them.
  server.handle("POST", "/chatroom/rooms", [host](const RecordedRequest& request) { return host->create(request); });
  server.handle_prefix("GET", std::string(kShortPrefix),
                       [host](const RecordedRequest& request) { return host->short_invite(request); });
  server.handle_prefix("POST", std::string(kRoomsPrefix),
                       [host](const RecordedRequest& request) { return host->room_post(request); });
  server.handle_prefix("GET", std::string(kRoomsPrefix),
                       [host](const RecordedRequest& request) { return host->room_get(request); });
  server.handle_prefix("DELETE", std::string(kRoomsPrefix),
                       [host](const RecordedRequest& request) { return host->room_delete(request); });
  server.handle("GET", "/chatroom/.well-known/agent-card.json", [](const RecordedRequest&) {
    return json_reply(200, {{"name", "kr-chatroom (devservice)"},
                            {"description", "loopback stand-in of the chat-room service"},
                            {"capabilities", {{"pull_adapters", true}}}});
  });
  return host;
}

}  // namespace devservice
