/*
 * Serves a chat history API from memory: threads, their messages, search, feedback and shares.
 * Each request passes through AiRoutes::route, which requires a bearer token, locks the shared
 * AiData and runs one action on it. Paths that contain a thread id are registered per thread, when
 * the routes are installed or when the thread is created. Turns that come from elsewhere enter
 * through file_chat_turn, which finds the routes of a server in a process-wide book and adds to
 * the same data under the same lock.
 */
#include "devservice/ai_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/percent.h"
#include "base/time.h"
#include "base/uuid.h"
#include "devservice/request_parts.h"

namespace devservice {

namespace {

using nlohmann::json;

constexpr std::string_view kApi = "/ai/api/zelto";

// Finds the header by name in any letter case, but wants "Bearer " spelled exactly so. The first
// authorization header decides; later ones are not looked at.
std::optional<std::string> bearer_token(const RecordedRequest& request) {
  for (const auto& [name, value] : request.headers) {
    // 13 is the length of "authorization". Only the request's characters are lowered, since the
    // literal already is lower case.
    if (name.size() != 13 || !std::ranges::equal(name, std::string_view("authorization"), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      continue;
    }
    // "Bearer " is seven characters long, so a value of exactly that size carries an empty token
    // and counts as none.
    if (!value.starts_with("Bearer ") || value.size() == 7) return std::nullopt;
    return value.substr(7);
  }
  return std::nullopt;
}

// The token's user, read without checking anything: this is a stand-in.
std::string user_of_token(std::string_view token) {
  // Takes the middle part of a token shaped a.b.c: in "ab.cd.ef" the dots are at 2 and 5, so the
  // payload is the 2 characters from index 3. Without a dot, first + 1 wraps to 0, the second
  // search also fails, and the test below returns the default user.
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return "dev-user";
  const auto payload = base::base64::decode_url(token.substr(first + 1, second - first - 1));
  if (!payload) return "dev-user";
  // With exceptions turned off, broken JSON gives a discarded value. It is not an object, so the
  // loop finds no claim and the default is returned.
  const auto claims = json::parse(*payload, nullptr, false);
  // The order is the preference: sub is used only when userInfoID is missing or not a string.
  for (const char* claim : {"userInfoID", "sub"}) {
    if (claims.is_object() && claims.contains(claim) && claims[claim].is_string()) return claims[claim];
  }
  return "dev-user";
}

// Gives nothing for an absent key, for text without a leading number and for a number too large
// for the type, so callers supply their default with value_or. stoll stops at the first character
// that doesn't fit: "12abc" gives 12.
std::optional<std::int64_t> integer_of(const std::map<std::string, std::string>& query, const std::string& key) {
  const auto found = query.find(key);
  if (found == query.end()) return std::nullopt;
  try {
    return std::stoll(found->second);
  } catch (...) {
    return std::nullopt;
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct StoredThreadMessage {
  json message;  // as the list answers it
  // A hidden message stays in its thread but is left out of lists, searches and message_count.
  bool hidden = false;
};

struct Thread {
  json record;  // thread_id, user_id, title, … as the list answers it
  std::vector<StoredThreadMessage> messages;
  std::map<std::string, json> feedbacks;  // by message id
};

// Everything the routes keep; handlers run on server threads.
struct AiData {
  // route() holds this for the whole of an action and file() takes it itself. It is not recursive,
  // so an action must neither lock it again nor call file().
  std::mutex mutex;
  std::map<std::string, Thread> threads;
  std::int64_t shares = 0;

  // Keeps the stored order, oldest first. The pointers lead into thread.messages, so they hold
  // only while the mutex is held and nothing is added to or removed from that vector.
  std::vector<const StoredThreadMessage*> visible(const Thread& thread) const {
    std::vector<const StoredThreadMessage*> out;
    for (const auto& message : thread.messages) {
      if (!message.hidden) out.push_back(&message);
    }
    return out;
  }
};

// Sets every key from the start, with null or zero where there is nothing yet. The thread list
// sorts by is_pinned and updated_at without testing that they exist, so a record must not be built
// without them.
json new_thread(const std::string& id, const json& title, const std::string& user, std::int64_t now) {
  return {{"thread_id", id},   {"user_id", user},     {"title", title},        {"agent_id", "agent-dev"},
          {"container_id", "ctr_dev"}, {"created_at", now}, {"updated_at", now}, {"message_count", 0},
          {"is_pinned", false}, {"pinned_at", nullptr}, {"metadata", json::object()}};
}

json message(const std::string& thread_id, const std::string& id, std::string_view role, std::string_view content,
             std::int64_t created_at) {
  return {{"message_id", id}, {"thread_id", thread_id}, {"role", role}, {"content", content},
          {"created_at", created_at}};
}

void seed(AiData& data) {
  // The times are set back by two seconds and one second, so the question comes before the answer
  // and both lie before the thread's updated_at.
  const std::int64_t now = base::time::now_ms();
  Thread welcome{.record = new_thread("welcome", "Welcome to the local service", "dev-user", now)};
  welcome.messages.push_back({message("welcome", "welcome-1", "user", "What can you do?", now - 2000)});
  json answer = message("welcome", "welcome-2", "assistant",
                        "I answer from the local stand-in. Threads you create here stay until it stops.", now - 1000);
  answer["content_blocks"] = {{"thinking", "A short greeting will do."}, {"thinking_duration_ms", 800},
                              {"tool_calls", json::array({{{"name", "list_threads"}, {"status", "done"}}})}};
  answer["metadata"] = {{"model", "dev-model"}, {"usage", {{"input_tokens", 12}, {"output_tokens", 24}}}};
  answer["input_tokens"] = 12;
  answer["output_tokens"] = 24;
  welcome.messages.push_back({std::move(answer)});
  // Set by hand to match the two messages pushed above; elsewhere the count is taken from
  // visible().
  welcome.record["message_count"] = 2;
  data.threads.emplace("welcome", std::move(welcome));
}

// Registers the handlers and adds turns to the data they serve. It must be owned by a shared_ptr
// before install() runs, because the handler that creates threads keeps the object alive through
// shared_from_this(). For that reason install() can't be called from the constructor.
class AiRoutes : public std::enable_shared_from_this<AiRoutes> {
 public:
  explicit AiRoutes(Server& server) : server_(server), data_(std::make_shared<AiData>()) {
    seed(*data_);
  }

  // Appends one turn, creating the thread first when its id is unknown. A turn without a reply
  // adds only the prompt.
  void file(const ChatTurn& turn) {
    const std::lock_guard lock(data_->mutex);
    const std::int64_t now = base::time::now_ms();
    auto found = data_->threads.find(turn.thread_id);
    if (found == data_->threads.end()) {
      // An empty title is stored as null, the same form a created thread has when no title was
      // sent. A title on a turn for a thread that already exists is not used.
      found = data_->threads.emplace(turn.thread_id, Thread{.record = new_thread(turn.thread_id, turn.title.empty() ? json(nullptr) : json(turn.title), "dev-user", now)}).first;
      // Without this the new thread would be listed, but its title, pin and delete paths would not
      // exist.
      install_thread_routes(turn.thread_id);
    }
    Thread& thread = found->second;
    json asked = message(turn.thread_id, base::uuid_v4(), "user", turn.prompt, now);
    if (!turn.files.empty()) asked["content_blocks"] = {{"files", turn.files}};
    thread.messages.push_back({std::move(asked)});
    // A millisecond later, so the pair keeps its order in a list sorted by time.
    if (turn.reply) thread.messages.push_back({message(turn.thread_id, base::uuid_v4(), "assistant", *turn.reply, now + 1)});
    // Counted afresh rather than increased, so that messages hidden earlier stay out of the
    // number.
    thread.record["message_count"] = data_->visible(thread).size();
    thread.record["updated_at"] = now;
  }

  void install() {
    // Gives the seeded thread its own paths. Threads that come later get theirs at creation.
    for (const auto& [id, thread] : data_->threads) install_thread_routes(id);
    route("GET", "/threads", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto query = query_of(request);
      std::vector<const json*> listed;
      for (const auto& [id, thread] : data.threads) listed.push_back(&thread.record);
      // Sorts pointers to the records, so nothing is copied until the limit is applied. When the
      // pins differ, the pinned thread goes first whatever its age; otherwise the later updated_at
      // wins.
      std::ranges::sort(listed, [](const json* a, const json* b) {
        if ((*a)["is_pinned"] != (*b)["is_pinned"]) return (*a)["is_pinned"].get<bool>();
        return (*a)["updated_at"].get<std::int64_t>() > (*b)["updated_at"].get<std::int64_t>();
      });
      // The clamp comes before the cast, because -1 as a size_t would be a huge number and lift
      // the limit. A negative limit thus lists nothing, and an absent or unreadable one means 100.
      const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, integer_of(query, "limit").value_or(100)));
      json threads = json::array();
      for (std::size_t i = 0; i < listed.size() && i < limit; ++i) threads.push_back(*listed[i]);
      return json_reply(200, {{"threads", threads}});
    });

    // A created thread gets the routes of its own paths.
    route("POST", "/threads", [self = shared_from_this()](AiData& data, const RecordedRequest& request, const std::string& user) {
      const auto body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("thread_id") || !body["thread_id"].is_string()) {
        return error_reply(400, "body must hold a thread_id");
      }
      const std::string id = body["thread_id"];
      if (data.threads.contains(id)) return error_reply(409, "thread exists");
      // A title that is not a string is treated as not sent and becomes null.
      const json title = body.contains("title") && body["title"].is_string() ? body["title"] : json(nullptr);
      Thread thread{.record = new_thread(id, title, user, base::time::now_ms())};
      // The record is copied into the answer here because the next step moves the thread into the
      // map.
      json answer = {{"thread", thread.record}};
      data.threads.emplace(id, std::move(thread));
      // Runs while the data mutex is held, so install_thread_routes must not take that mutex.
      self->install_thread_routes(id);
      return json_reply(201, answer);
    });

    route("GET", "/threads/search", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto query = query_of(request);
      // A missing or empty q gives an empty needle, which find locates in any text. Such a search
      // returns each thread that has a title or a visible message with text.
      const std::string needle = lower(query.contains("q") ? query.at("q") : "");
      const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(0, integer_of(query, "offset").value_or(0)));
      const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, integer_of(query, "limit").value_or(20)));
      json results = json::array();
      for (const auto& [id, thread] : data.threads) {
        json matches = json::array();
        for (const auto* stored : data.visible(thread)) {
          const auto& content = stored->message["content"];
          if (content.is_string() && lower(content.get<std::string>()).find(needle) != std::string::npos) {
            matches.push_back({{"message_id", stored->message["message_id"]},
                               {"snippet", content},
                               {"role", stored->message["role"]}});
          }
        }
        const auto& title = thread.record["title"];
        const bool title_matches = title.is_string() && lower(title.get<std::string>()).find(needle) != std::string::npos;
        // A thread is a result when its title or at least one visible message matches.
        if (matches.empty() && !title_matches) continue;
        json result = thread.record;
        // The first matching message supplies the snippet, its role and its id. When only the
        // title matched, the title is the snippet, the role is empty, the id is null and
        // match_count is 0.
        result["snippet"] = matches.empty() ? title : matches[0]["snippet"];
        result["snippet_role"] = matches.empty() ? json("") : matches[0]["role"];
        result["message_id"] = matches.empty() ? json(nullptr) : matches[0]["message_id"];
        result["match_count"] = matches.size();
        result["matches"] = matches;
        results.push_back(std::move(result));
      }
      json page = json::array();
      for (std::size_t i = offset; i < results.size() && page.size() < limit; ++i) page.push_back(results[i]);
      // With 5 results, offset 2 and limit 2, the page holds 2 and 4 < 5 says more follow. An
      // offset past the end gives an empty page and false.
      return json_reply(200, {{"results", page}, {"has_more", offset + page.size() < results.size()}});
    });

    route("GET", "/messages", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto query = query_of(request);
      const auto found = data.threads.find(query.contains("thread_id") ? query.at("thread_id") : "");
      if (found == data.threads.end()) return error_reply(404, "no such thread");
      auto visible = data.visible(found->second);
      const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, integer_of(query, "limit").value_or(100)));
      const bool has_more = visible.size() > limit;
      // Drops the oldest entries so that the newest remain: 5 visible messages with limit 2 lose
      // the first 3. Only the pointers are erased; the thread keeps its messages. A limit of 0
      // leaves none, and both ids below are then null.
      if (has_more) visible.erase(visible.begin(), visible.end() - static_cast<std::ptrdiff_t>(limit));
      json messages = json::array();
      for (const auto* stored : visible) messages.push_back(stored->message);
      return json_reply(200, {{"messages", messages},
                              {"has_more", has_more},
                              {"oldest_id", messages.empty() ? json(nullptr) : messages.front()["message_id"]},
                              {"newest_id", messages.empty() ? json(nullptr) : messages.back()["message_id"]}});
    });

    route("POST", "/messages/hide-for-regenerate", [](AiData& data, const RecordedRequest& request, const std::string&) {
      auto [thread, message_id] = thread_and_message(data, json::parse(request.body, nullptr, false));
      if (thread == nullptr) return error_reply(404, "no such thread");
      auto& messages = thread->messages;
      // Looks through all messages, hidden ones included, so a repeated request still finds its
      // starting point.
      const auto from = std::ranges::find_if(
          messages, [&](const StoredThreadMessage& stored) { return stored.message["message_id"] == message_id; });
      if (from == messages.end()) return error_reply(404, "no such message");
      std::int64_t hidden = 0;
      for (auto it = from; it != messages.end(); ++it) {
        // Counts only the messages this request hides. If two of four were already hidden, the
        // answer is 2, and sending the same request again gives 0.
        if (!it->hidden) ++hidden;
        it->hidden = true;
      }
      thread->record["message_count"] = data.visible(*thread).size();
      return json_reply(200, {{"hidden_count", hidden}});
    });

    route("POST", "/shares/message", [](AiData& data, const RecordedRequest& request, const std::string&) {
      auto [thread, message_id] = thread_and_message(data, json::parse(request.body, nullptr, false));
      if (thread == nullptr) return error_reply(404, "no such thread");
      // The counter is raised before use, so the first share is "share-1". It is one count for all
      // threads, guarded by the data mutex.
      return json_reply(200, {{"share_id", "share-" + std::to_string(++data.shares)}, {"message_id", message_id}});
    });

    route("PUT", "/feedback", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto body = json::parse(request.body, nullptr, false);
      auto [thread, message_id] = thread_and_message(data, body);
      if (thread == nullptr) return error_reply(404, "no such thread");
      // thread_and_message has returned a thread by now, so body is known to be an object with
      // both ids.
      if (!body.contains("feedback_type") || !body["feedback_type"].is_string()) {
        return error_reply(400, "body must hold a feedback_type");
      }
      json feedback = {{"feedback_type", body["feedback_type"]},
                       {"extra_data", body.contains("extra_data") ? body["extra_data"] : json(nullptr)}};
      // Keyed by message id, so a second rating replaces the first, extra_data included.
      thread->feedbacks[message_id] = feedback;
      return json_reply(200, {{"ok", true}, {"feedback", feedback}});
    });

    route("DELETE", "/feedback", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto query = query_of(request);
      const auto found = data.threads.find(query.contains("thread_id") ? query.at("thread_id") : "");
      if (found == data.threads.end()) return error_reply(404, "no such thread");
      // Removing a rating that isn't there still answers 200, with removed false; only an unknown
      // thread is a 404.
      const bool removed = found->second.feedbacks.erase(query.contains("message_id") ? query.at("message_id") : "") > 0;
      return json_reply(200, {{"ok", true}, {"removed", removed}});
    });

    route("POST", "/feedback/batch-query", [](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("message_ids") || !body["message_ids"].is_array()) {
        return error_reply(400, "body must hold message_ids");
      }
      // No message_id is needed here, since the ids come in a list. An unknown thread is not an
      // error in this route: the answer is then an empty object.
      auto [thread, unused] = thread_and_message(data, body, false);
      json feedbacks = json::object();
      for (const auto& id : body["message_ids"]) {
        if (thread == nullptr || !id.is_string()) continue;
        // Messages without a rating are left out of the answer rather than given a null.
        if (auto found = thread->feedbacks.find(id); found != thread->feedbacks.end()) feedbacks[id] = found->second;
      }
      return json_reply(200, {{"feedbacks", feedbacks}});
    });

    route("GET", "/chat/runs", [](AiData&, const RecordedRequest&, const std::string&) {
      return json_reply(200, {{"has_active_run", false}, {"runs", json::array()}});
    });
  }

 private:
  using Action = std::function<Reply(AiData&, const RecordedRequest&, const std::string& user)>;

  // Registers an action under the common prefix. The handler holds its own reference to the data,
  // not to this object, and the action receives both the locked data and the token's user.
  void route(std::string method, std::string_view path, Action action) {
    server_.handle(std::move(method), std::string(kApi) + std::string(path),
                   [data = data_, action = std::move(action)](const RecordedRequest& request) {
                     const auto token = bearer_token(request);
                     // Checked before the lock is taken, so a request without a token never waits
                     // for the data.
                     if (!token) return error_reply(401, "missing bearer token");
                     const std::lock_guard lock(data->mutex);
                     return action(*data, request, user_of_token(*token));
                   });
  }

  // The paths that name a thread, as a client encodes its id.
  void install_thread_routes(const std::string& id) {
    const std::string path = "/threads/" + base::percent::encode(id);
    // The path carries the encoded id, while the handler keeps the plain one, which is the key in
    // data.threads. The thread is looked up on each request because it may have been deleted since
    // its routes were registered.
    route("PATCH", path + "/title", [id](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto found = data.threads.find(id);
      if (found == data.threads.end()) return error_reply(404, "no such thread");
      const auto body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
        return error_reply(400, "body must hold a title");
      }
      found->second.record["title"] = body["title"];
      // Renaming counts as activity and moves the thread up the list. Pinning below leaves
      // updated_at alone, so an unpinned thread returns to its former place.
      found->second.record["updated_at"] = base::time::now_ms();
      return json_reply(200, {{"ok", true}});
    });
    route("PATCH", path + "/pin", [id](AiData& data, const RecordedRequest& request, const std::string&) {
      const auto found = data.threads.find(id);
      if (found == data.threads.end()) return error_reply(404, "no such thread");
      const auto body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("pinned") || !body["pinned"].is_boolean()) {
        return error_reply(400, "body must hold pinned");
      }
      const bool pinned = body["pinned"];
      found->second.record["is_pinned"] = pinned;
      found->second.record["pinned_at"] = pinned ? json(base::time::now_ms()) : json(nullptr);
      return json_reply(200, {{"ok", true}});
    });
    route("DELETE", path, [id](AiData& data, const RecordedRequest&, const std::string&) {
      // Messages and ratings live inside the Thread and go with it. A second delete finds nothing
      // to erase and answers 404.
      if (data.threads.erase(id) == 0) return error_reply(404, "no such thread");
      return json_reply(200, {{"ok", true}});
    });
  }

  // The thread and message a JSON body names; a null thread when it names none known.
  static std::pair<Thread*, std::string> thread_and_message(AiData& data, const json& body,
                                                            bool needs_message = true) {
    // The returned pointer leads into the map. It stays good when other threads are added, but
    // only until this one is erased, so use it within the action, under the lock.
    if (!body.is_object() || !body.contains("thread_id") || !body["thread_id"].is_string()) return {nullptr, {}};
    // The message id is only checked to be a string. Whether the thread holds such a message is
    // left to the caller, as the hide route does.
    if (needs_message && (!body.contains("message_id") || !body["message_id"].is_string())) return {nullptr, {}};
    const auto found = data.threads.find(body["thread_id"].get<std::string>());
    if (found == data.threads.end()) return {nullptr, {}};
    return {&found->second, needs_message ? body["message_id"].get<std::string>() : std::string()};
  }

  Server& server_;
  std::shared_ptr<AiData> data_;
};

// The routes of each server, so the gateway's stream can file its turns where the
// thread routes read them. The server's handlers own the routes; an entry whose
// routes are gone has expired.
struct RoutesBook {
  std::mutex mutex;
  // Weak pointers, so the book doesn't prolong the life of the routes or of the server reference
  // inside them.
  std::map<const Server*, std::weak_ptr<AiRoutes>> routes;
};

RoutesBook& routes_book() {
  // Built on the first call, which C++ makes safe even when several threads arrive together.
  static RoutesBook book;
  return book;
}

}  // namespace

void install_ai_routes(Server& server) {
  auto routes = std::make_shared<AiRoutes>(server);
  // Runs before the book gets its entry, so file_chat_turn can't find routes that are still being
  // registered.
  routes->install();
  RoutesBook& book = routes_book();
  const std::lock_guard lock(book.mutex);
  std::erase_if(book.routes, [](const auto& entry) { return entry.second.expired(); });
  // Assignment replaces an entry already stored for this address, as when a new server is created
  // where an old one was.
  book.routes[&server] = routes;
}

void file_chat_turn(const Server& server, const ChatTurn& turn) {
  // Holds the routes alive once the book is unlocked. Filing happens outside the block, so the
  // book's mutex is never held while waiting for the data's.
  std::shared_ptr<AiRoutes> routes;
  {
    RoutesBook& book = routes_book();
    const std::lock_guard lock(book.mutex);
    const auto found = book.routes.find(&server);
    if (found != book.routes.end()) routes = found->second.lock();
  }
  if (routes) routes->file(turn);
}

}  // namespace devservice
