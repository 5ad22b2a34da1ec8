/*
 * Builds the path, query and body of each thread request, sends it through ai_exchange with the
 * given token, and reads the reply into records. Requests whose reply holds nothing of use share
 * send_dropping_reply, while the list and the search read typed replies. Creation reads plain JSON
 * first, because its reply can come in several shapes that remap_thread_response brings into one.
 * An error from any step is returned at once, and no state is kept between calls.
 */
#include "app/threads/thread_service.h"

#include "app/session/token_claims.h"
#include "app/threads/ai_exchange.h"
#include "base/json_compact.h"
#include "base/percent.h"

namespace app::threads {

namespace {

// Has no trailing slash: each user adds what comes next, "/" and an id, "?" and a query, or
// "/search?".
constexpr std::string_view kThreads = "/api/zelto/threads";

// Only the id is percent-encoded. The tail is appended as it stands and must bring its own slash:
// "t1" with "/title" gives "/api/zelto/threads/t1/title", and without a tail the path ends at the
// id.
std::string thread_path(std::string_view thread_id, std::string_view tail = "") {
  return std::string(kThreads) + "/" + base::percent::encode(thread_id) + std::string(tail);
}

// For requests that answer no data. The body is still passed to accept_dropped_reply, whose
// verdict is the result, so a completed exchange alone does not count as success.
std::expected<void, ChatHttpError> send_dropping_reply(std::string_view access_token, AiRequest request) {
  auto body = ai_exchange(access_token, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return accept_dropped_reply(*body);
}

}  // namespace

std::expected<std::vector<RemoteThread>, ChatHttpError> list_threads(std::string_view access_token,
                                                                     std::int64_t limit) {
  // Kept in a named string so that the text outlives the building of the query, whether or not the
  // parameter list copies it.
  const std::string count = std::to_string(limit);
  auto body = ai_exchange(access_token, {.method = "GET",
                                         .path = std::string(kThreads) + "?" +
                                                 base::percent::build_query({{"limit", count}}),
                                         .body = std::nullopt});
  if (!body) return std::unexpected(std::move(body.error()));
  auto reply = read_reply<ThreadsResponse>(*body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->threads);
}

std::expected<RemoteThread, ChatHttpError> create_thread(std::string_view access_token, std::string_view thread_id,
                                                         const std::optional<std::string>& title) {
  // The user id is taken from the token of this very attempt, so a retry with a refreshed token
  // works it out anew. Callers cannot supply one of their own.
  const CreateThreadRequest request{.thread_id = std::string(thread_id),
                                    .title = title,
                                    .user_id = session::claims::jwt_user_id_unverified(access_token)};
  auto body = ai_exchange(access_token,
                          {.method = "POST", .path = std::string(kThreads), .body = base::json::write_text(request)});
  if (!body) return std::unexpected(std::move(body.error()));
  // Read as untyped JSON because the record's reader would see the reply before its wrapper and id
  // key are put right.
  auto reply = read_reply<nlohmann::json>(*body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return remap_thread_response(std::move(*reply));
}

std::expected<void, ChatHttpError> rename_thread(std::string_view access_token, std::string_view thread_id,
                                                 std::string_view title) {
  return send_dropping_reply(access_token,
                             {.method = "PATCH",
                              .path = thread_path(thread_id, "/title"),
                              .body = base::json::write_text(UpdateTitleRequest{std::string(title)})});
}

std::expected<void, ChatHttpError> delete_thread(std::string_view access_token, std::string_view thread_id) {
  return send_dropping_reply(access_token, {.method = "DELETE", .path = thread_path(thread_id), .body = std::nullopt});
}

std::expected<void, ChatHttpError> pin_thread(std::string_view access_token, std::string_view thread_id,
                                              bool pinned) {
  // The body is a one-key object, {"pinned":true} or {"pinned":false}, so pinning and unpinning
  // differ in the body and not in the path.
  return send_dropping_reply(access_token, {.method = "PATCH",
                                            .path = thread_path(thread_id, "/pin"),
                                            .body = base::json::compact(nlohmann::json{{"pinned", pinned}})});
}

std::expected<SearchResponse, ChatHttpError> search_threads(std::string_view access_token, std::string_view query,
                                                            std::optional<std::int64_t> limit,
                                                            std::optional<std::int64_t> offset) {
  // Both texts are declared ahead of params and live until the function returns, so they stay
  // valid while the query is built. The empty text for a missing value is never sent, since the
  // checks below test the optional itself: a limit of 0 is still written as "0".
  const std::string limit_text = limit ? std::to_string(*limit) : std::string();
  const std::string offset_text = offset ? std::to_string(*offset) : std::string();
  std::vector<base::percent::QueryParam> params{{"q", query}};
  if (limit) params.push_back({"limit", limit_text});
  if (offset) params.push_back({"offset", offset_text});
  auto body = ai_exchange(access_token, {.method = "GET",
                                         .path = std::string(kThreads) + "/search?" + base::percent::build_query(params),
                                         .body = std::nullopt});
  if (!body) return std::unexpected(std::move(body.error()));
  return read_reply<SearchResponse>(*body);
}

// For example {"thread":{"id":"t1"}} becomes {"id":"t1"} and then {"thread_id":"t1"}. A reply that
// already has a "thread_id" keeps it, even with an "id" beside it.
std::expected<RemoteThread, ChatHttpError> remap_thread_response(nlohmann::json reply) {
  if (!reply.is_object()) return std::unexpected(ChatHttpError::parse("thread response is not a JSON object"));
  // Works on a copy, so that the error at the end can quote the reply exactly as the service sent
  // it.
  nlohmann::json working = reply;
  // The size test matters: an object with other keys next to "thread" is taken as the thread
  // itself and not unwrapped.
  if (working.size() == 1 && working.contains("thread")) {
    // The inner value is moved out first, since assigning to working destroys the object that
    // holds it. Anything but an object, such as null, turns into an empty object and is left for
    // read_value to judge.
    nlohmann::json inner = std::move(working["thread"]);
    working = inner.is_object() ? std::move(inner) : nlohmann::json::object();
  }
  if (!working.contains("thread_id")) {
    if (auto id = working.find("id"); id != working.end()) {
      // The value is saved before the erase, which destroys the element and invalidates the
      // iterator.
      nlohmann::json value = std::move(*id);
      working.erase(id);
      working["thread_id"] = std::move(value);
    }
  }
  auto thread = base::json::read_value<RemoteThread>(working);
  if (!thread) {
    return std::unexpected(ChatHttpError::parse(thread.error().message() + "; response=" + base::json::compact(reply)));
  }
  return std::move(*thread);
}

}  // namespace app::threads
