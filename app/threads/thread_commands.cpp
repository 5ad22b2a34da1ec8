/*
 * Runs each page command as one service request inside call_with_refresh, which hands the lambda a
 * session whose access token the request then uses. A failure goes back to the caller as the
 * ChatHttpError it came as. Listing threads, creating a thread and loading messages turn the
 * remote records into store records; the other commands hand on what the request returned. The
 * lambdas capture the arguments by reference and must leave them intact, because the same lambda
 * can run a second time with a refreshed token. No state is kept here between calls.
 */
#include "app/threads/thread_commands.h"

#include "app/chat/debug_log.h"
#include "app/log_targets.h"
#include "app/threads/remote_conversation.h"
#include "app/threads/remote_message.h"
#include "app/session/call_with_refresh.h"
#include "app/threads/message_service.h"
#include "app/threads/thread_service.h"
#include "base/log.h"

namespace app::threads {

namespace {
// Shared by the thread list and the message load. Neither command takes a limit or a position from
// the page, so changing this number changes how much both of them can show.
constexpr std::int64_t kPageLimit = 100;

using session::AppSession;

}  // namespace

std::expected<std::vector<store::Conversation>, ChatHttpError> chat_threads_list(commands::Context context) {
  // The token is read from the session parameter inside the lambda, not fetched beforehand, so a
  // second attempt sends the refreshed token instead of the refused one.
  auto threads = session::call_with_refresh(
      context.app, [](const AppSession& session) { return list_threads(session.access_token, kPageLimit); });
  if (!threads) return std::unexpected(std::move(threads.error()));
  // The count has to be taken before the return below, which moves the vector away. A failed fetch
  // has already returned, so this record stands for successes alone.
  base::log::info(log_targets::kThreads, "thread list fetched",
                  {{"action", "chat_threads_list"}, {"outcome", "ok"}, {"total", threads->size()}});
  return conversations_from_remote(std::move(*threads));
}

std::expected<store::Conversation, ChatHttpError> chat_thread_create(commands::Context context,
                                                                     std::string thread_id,
                                                                     std::optional<std::string> title) {
  // thread_id and title are passed on without std::move: if the first attempt emptied them, the
  // retry would ask for a thread with a blank id or title.
  auto thread = session::call_with_refresh(context.app, [&](const AppSession& session) {
    return create_thread(session.access_token, thread_id, title);
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // The service's own record is converted, not the arguments, so the page sees the id and title
  // that the service answered with.
  return remote_to_conversation(std::move(*thread));
}

std::expected<void, ChatHttpError> chat_thread_rename(commands::Context context, std::string id, std::string title) {
  return session::call_with_refresh(
      context.app, [&](const AppSession& session) { return rename_thread(session.access_token, id, title); });
}

std::expected<void, ChatHttpError> chat_thread_delete(commands::Context context, std::string id) {
  return session::call_with_refresh(context.app,
                                    [&](const AppSession& session) { return delete_thread(session.access_token, id); });
}

// The flag is the wanted state and not a toggle: true pins, false unpins, and repeating a call
// with the same value asks for the same state again.
std::expected<void, ChatHttpError> chat_thread_pin(commands::Context context, std::string id, bool pinned) {
  return session::call_with_refresh(
      context.app, [&](const AppSession& session) { return pin_thread(session.access_token, id, pinned); });
}

// The optionals go through as they are, so a missing limit or offset stays out of the query
// string. The page limit used for the listing is not applied here.
std::expected<SearchResponse, ChatHttpError> chat_threads_search(commands::Context context, std::string q,
                                                                 std::optional<std::int64_t> limit,
                                                                 std::optional<std::int64_t> offset) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return search_threads(session.access_token, q, limit, offset);
  });
}

std::expected<std::vector<store::Message>, ChatHttpError> chat_messages_list(commands::Context context,
                                                                             std::string id) {
  // Noted before the session is looked at, so a load that then fails is on record too.
  chat::debuglog::log("load", id, "");
  // The debug record above sits outside this lambda, so a load that needs a refresh and a retry is
  // still noted once, not twice.
  auto reply = session::call_with_refresh(context.app, [&](const AppSession& session) {
    return list_messages(session.access_token, id, kPageLimit, std::nullopt);
  });
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Only the number of messages is logged, never their text. As with the thread list, it is read
  // before the messages are moved out below.
  base::log::info(log_targets::kThreads, "thread messages fetched",
                  {{"action", "chat_messages_list"}, {"outcome", "ok"}, {"total", reply->messages.size()}});
  return messages_from_remote(std::move(reply->messages));
}

std::expected<nlohmann::json, ChatHttpError> chat_message_hide_for_regenerate(commands::Context context,
                                                                              std::string thread_id,
                                                                              std::string message_id) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return hide_messages_for_regenerate(session.access_token, thread_id, message_id);
  });
}

std::expected<nlohmann::json, ChatHttpError> chat_message_share_create(commands::Context context,
                                                                       std::string thread_id,
                                                                       std::string message_id) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return create_message_share(session.access_token, thread_id, message_id);
  });
}

// The ids are handed over as one list, so the whole batch is asked for, and retried, as a unit. An
// empty list gets no special treatment here and goes on to batch_query_feedbacks.
std::expected<nlohmann::json, ChatHttpError> chat_feedback_batch_query(commands::Context context,
                                                                       std::string thread_id,
                                                                       std::vector<std::string> message_ids) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return batch_query_feedbacks(session.access_token, thread_id, message_ids);
  });
}

std::expected<nlohmann::json, ChatHttpError> chat_feedback_delete(commands::Context context, std::string thread_id,
                                                                  std::string message_id) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return delete_feedback(session.access_token, thread_id, message_id);
  });
}

// extra_data has two ways to be empty: no value at all, or a value holding JSON null. Both reach
// upsert_feedback as they came, so the difference is not lost on the way.
std::expected<nlohmann::json, ChatHttpError> chat_feedback_upsert(commands::Context context, std::string thread_id,
                                                                  std::string message_id, std::string feedback_type,
                                                                  std::optional<nlohmann::json> extra_data) {
  return session::call_with_refresh(context.app, [&](const AppSession& session) {
    return upsert_feedback(session.access_token, thread_id, message_id, feedback_type, extra_data);
  });
}

std::expected<nlohmann::json, ChatHttpError> chat_runs_get(commands::Context context, std::string thread_id) {
  // Written before call_with_refresh and outside its lambda, so the probe is on record even when
  // no session can be had, and a retry adds no second entry.
  chat::debuglog::log("runs_probe", thread_id, "");
  return session::call_with_refresh(
      context.app, [&](const AppSession& session) { return list_runs(session.access_token, thread_id); });
}

}  // namespace app::threads
