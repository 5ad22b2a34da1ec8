// The AI API host's thread requests: list, create, rename, delete, pin and search. Each
// function takes one attempt's access token, sends exactly one request on a client of
// its own and never looks at the session itself (the caller wraps it in the refresh).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/chat_http_error.h"
#include "app/threads/remote_thread.h"
#include "app/threads/search_records.h"

namespace app::threads {

using identity::ChatHttpError;

// The body of a thread creation; `title` is always written (null when none), `user_id`
// only when the token names a user.
struct CreateThreadRequest {
  std::string thread_id;
  std::optional<std::string> title;
  std::optional<std::string> user_id;
};
constexpr auto json_record(base::json::For<CreateThreadRequest>) {
  using base::json::field;
  using T = CreateThreadRequest;
  return base::json::record<T>("CreateThreadRequest", field<&T::thread_id>("thread_id"), field<&T::title>("title"),
                               field<&T::user_id>("user_id").omit_if_none());
}

struct UpdateTitleRequest {
  std::string title;
};
constexpr auto json_record(base::json::For<UpdateTitleRequest>) {
  return base::json::record<UpdateTitleRequest>("UpdateTitleRequest",
                                                base::json::field<&UpdateTitleRequest::title>("title"));
}

std::expected<std::vector<RemoteThread>, ChatHttpError> list_threads(std::string_view access_token,
                                                                     std::int64_t limit);
std::expected<RemoteThread, ChatHttpError> create_thread(std::string_view access_token, std::string_view thread_id,
                                                         const std::optional<std::string>& title);
std::expected<void, ChatHttpError> rename_thread(std::string_view access_token, std::string_view thread_id,
                                                 std::string_view title);
std::expected<void, ChatHttpError> delete_thread(std::string_view access_token, std::string_view thread_id);
std::expected<void, ChatHttpError> pin_thread(std::string_view access_token, std::string_view thread_id, bool pinned);
std::expected<SearchResponse, ChatHttpError> search_threads(std::string_view access_token, std::string_view query,
                                                            std::optional<std::int64_t> limit,
                                                            std::optional<std::int64_t> offset);

// The creation reply as one thread: a lone "thread" wrapper is taken off, and an "id"
// stands in for a missing "thread_id".
std::expected<RemoteThread, ChatHttpError> remap_thread_response(nlohmann::json reply);

}  // namespace app::threads
