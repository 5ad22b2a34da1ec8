// The AI API host's message requests: the message list, hiding for a regeneration,
// message shares, ratings and the run status. Like the thread requests, each takes one
// attempt's access token and sends exactly one request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/chat_http_error.h"
#include "app/threads/messages_response.h"
#include "base/json_record.h"

namespace app::threads {

using identity::ChatHttpError;

// The body of a rating write; `user_id` and `extra_data` are left out when none.
struct UpsertFeedbackRequest {
  std::string thread_id;
  std::string message_id;
  std::string feedback_type;  // passed on unchecked ("like", "dislike")
  std::optional<std::string> user_id;
  std::optional<nlohmann::json> extra_data;
};
constexpr auto json_record(base::json::For<UpsertFeedbackRequest>) {
  using base::json::field;
  using T = UpsertFeedbackRequest;
  return base::json::record<T>("UpsertFeedbackRequest", field<&T::thread_id>("thread_id"),
                               field<&T::message_id>("message_id"), field<&T::feedback_type>("feedback_type"),
                               field<&T::user_id>("user_id").omit_if_none(),
                               field<&T::extra_data>("extra_data").omit_if_none());
}

std::expected<MessagesResponse, ChatHttpError> list_messages(std::string_view access_token,
                                                             std::string_view thread_id,
                                                             std::optional<std::int64_t> limit,
                                                             const std::optional<std::string>& before);

// The service's replies below are passed on as parsed, unexamined. The page drops the
// replies of the hide and the rating delete, so an empty body answers null there.
std::expected<nlohmann::json, ChatHttpError> hide_messages_for_regenerate(std::string_view access_token,
                                                                          std::string_view thread_id,
                                                                          std::string_view message_id);
std::expected<nlohmann::json, ChatHttpError> create_message_share(std::string_view access_token,
                                                                  std::string_view thread_id,
                                                                  std::string_view message_id);
std::expected<nlohmann::json, ChatHttpError> upsert_feedback(std::string_view access_token,
                                                             std::string_view thread_id, std::string_view message_id,
                                                             std::string_view feedback_type,
                                                             const std::optional<nlohmann::json>& extra_data);
std::expected<nlohmann::json, ChatHttpError> delete_feedback(std::string_view access_token,
                                                             std::string_view thread_id,
                                                             std::string_view message_id);
std::expected<nlohmann::json, ChatHttpError> batch_query_feedbacks(std::string_view access_token,
                                                                   std::string_view thread_id,
                                                                   const std::vector<std::string>& message_ids);
std::expected<nlohmann::json, ChatHttpError> list_runs(std::string_view access_token, std::string_view thread_id);

}  // namespace app::threads
