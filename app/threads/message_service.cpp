/*
 * Turns each message operation into one AiRequest, sends it through ai_exchange and parses the
 * reply. Most operations go through one of two helpers, which differ only in whether an empty 2xx
 * body is an error or a JSON null; the message list is read into its own record instead. Ids
 * travel either in the query, through build_query, or in a JSON body. Errors from the exchange and
 * from parsing reach the caller unchanged, and nothing is retried here.
 */
#include "app/threads/message_service.h"

#include "app/session/token_claims.h"
#include "app/threads/ai_exchange.h"
#include "base/json_compact.h"
#include "base/percent.h"

namespace app::threads {

namespace {

// For replies the caller needs: the body goes straight to read_reply, so an empty 2xx body is a
// parse error here, unlike in send_reply_optional.
std::expected<nlohmann::json, ChatHttpError> send(std::string_view access_token, const AiRequest& request) {
  auto body = ai_exchange(access_token, request);
  if (!body) return std::unexpected(std::move(body.error()));
  return read_reply<nlohmann::json>(*body);
}

// For requests whose reply the page drops: an empty body (204 and the like) answers null.
std::expected<nlohmann::json, ChatHttpError> send_reply_optional(std::string_view access_token,
                                                                 const AiRequest& request) {
  auto body = ai_exchange(access_token, request);
  if (!body) return std::unexpected(std::move(body.error()));
  // Must come before the parse, which fails on empty text. A caller cannot tell this null from a
  // body that is the literal null.
  if (body->empty()) return nlohmann::json(nullptr);
  return read_reply<nlohmann::json>(*body);
}

// The hide and share body: built on the spot, so its keys come sorted.
std::string message_action_body(std::string_view access_token, std::string_view thread_id,
                                std::string_view message_id) {
  // May be none. The key is then still sent, with the value null, whereas upsert_feedback leaves
  // user_id out altogether.
  const auto user_id = session::claims::jwt_user_id_unverified(access_token);
  return base::json::compact({{"thread_id", thread_id},
                  {"message_id", message_id},
                  {"user_id", user_id ? nlohmann::json(*user_id) : nlohmann::json(nullptr)}});
}

}  // namespace

std::expected<MessagesResponse, ChatHttpError> list_messages(std::string_view access_token,
                                                             std::string_view thread_id,
                                                             std::optional<std::int64_t> limit,
                                                             const std::optional<std::string>& before) {
  // Kept in a local declared before params, so the text outlives the list even if an entry only
  // refers to it.
  const std::string limit_text = limit ? std::to_string(*limit) : std::string();
  // thread_id is always sent; limit and before join it only when given, so none means the
  // parameter is absent, not empty. The limit is not range-checked: 0 or a negative number goes
  // out as it is.
  std::vector<base::percent::QueryParam> params{{"thread_id", thread_id}};
  if (limit) params.push_back({"limit", limit_text});
  if (before) params.push_back({"before", *before});
  auto body = ai_exchange(access_token, {.method = "GET",
                                         .path = "/api/zelto/messages?" + base::percent::build_query(params),
                                         .body = std::nullopt});
  if (!body) return std::unexpected(std::move(body.error()));
  // Read against the MessagesResponse record rather than as free JSON: a body that does not fit
  // the record is an error for the whole list, but the elements of messages stay raw.
  return read_reply<MessagesResponse>(*body);
}

std::expected<nlohmann::json, ChatHttpError> hide_messages_for_regenerate(std::string_view access_token,
                                                                          std::string_view thread_id,
                                                                          std::string_view message_id) {
  // Ids go into the JSON body here, so they need no percent-encoding, unlike those in a path or
  // query.
  return send_reply_optional(access_token, {.method = "POST",
                                            .path = "/api/zelto/messages/hide-for-regenerate",
                                            .body = message_action_body(access_token, thread_id, message_id)});
}

std::expected<nlohmann::json, ChatHttpError> create_message_share(std::string_view access_token,
                                                                  std::string_view thread_id,
                                                                  std::string_view message_id) {
  return send(access_token, {.method = "POST",
                             .path = "/api/zelto/shares/message",
                             .body = message_action_body(access_token, thread_id, message_id)});
}

std::expected<nlohmann::json, ChatHttpError> upsert_feedback(std::string_view access_token,
                                                             std::string_view thread_id, std::string_view message_id,
                                                             std::string_view feedback_type,
                                                             const std::optional<nlohmann::json>& extra_data) {
  // Written through the record rather than message_action_body, because the record can omit
  // user_id and extra_data when they are none. The record owns its strings, so the views are
  // copied into it.
  const UpsertFeedbackRequest request{.thread_id = std::string(thread_id),
                                      .message_id = std::string(message_id),
                                      .feedback_type = std::string(feedback_type),
                                      .user_id = session::claims::jwt_user_id_unverified(access_token),
                                      .extra_data = extra_data};
  return send(access_token,
              {.method = "PUT", .path = "/api/zelto/feedback", .body = base::json::write_text(request)});
}

std::expected<nlohmann::json, ChatHttpError> delete_feedback(std::string_view access_token,
                                                             std::string_view thread_id,
                                                             std::string_view message_id) {
  // The ids go in the query and the request has no body. No user id is added, so the access token
  // is all that tells the service whose rating is meant.
  return send_reply_optional(
      access_token, {.method = "DELETE",
                     .path = "/api/zelto/feedback?" +
                             base::percent::build_query({{"thread_id", thread_id}, {"message_id", message_id}}),
                     .body = std::nullopt});
}

std::expected<nlohmann::json, ChatHttpError> batch_query_feedbacks(std::string_view access_token,
                                                                   std::string_view thread_id,
                                                                   const std::vector<std::string>& message_ids) {
  // An empty message_ids is not cut short: the request is still sent, and its reply is read like
  // any other.
  return send(access_token, {.method = "POST",
                             .path = "/api/zelto/feedback/batch-query",
                             .body = base::json::compact({{"thread_id", thread_id}, {"message_ids", message_ids}})});
}

std::expected<nlohmann::json, ChatHttpError> list_runs(std::string_view access_token, std::string_view thread_id) {
  // The thread id passes through build_query because AiRequest expects a path whose query values
  // are already encoded.
  return send(access_token, {.method = "GET",
                             .path = "/api/zelto/chat/runs?" + base::percent::build_query({{"thread_id", thread_id}}),
                             .body = std::nullopt});
}

}  // namespace app::threads
