// The AI API host's thread record and thread-list reply, as the threads client reads
// them. Neither is ever written back: the page sees threads as Conversation records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace app::threads {

struct RemoteThread {
  std::string thread_id;  // the conversation id throughout the application
  std::string user_id;
  std::optional<std::string> title;
  std::string agent_id;
  std::optional<std::string> container_id;
  std::int64_t created_at = 0;  // Unix milliseconds, kept as sent
  std::int64_t updated_at = 0;
  std::int64_t message_count = 0;
  bool is_pinned = false;  // absent: false; null is refused
  std::optional<std::int64_t> pinned_at;
  std::optional<nlohmann::json> metadata;  // any value but null, unexamined

  bool operator==(const RemoteThread&) const = default;
};
constexpr auto json_record(base::json::For<RemoteThread>) {
  using base::json::field;
  using T = RemoteThread;
  return base::json::record<T>(
      "RemoteThread", field<&T::thread_id>("thread_id"), field<&T::user_id>("user_id"), field<&T::title>("title"),
      field<&T::agent_id>("agent_id"), field<&T::container_id>("container_id"),
      field<&T::created_at>("created_at"), field<&T::updated_at>("updated_at"),
      field<&T::message_count>("message_count"), field<&T::is_pinned>("is_pinned").or_default(),
      field<&T::pinned_at>("pinned_at"), field<&T::metadata>("metadata"));
}

struct ThreadsResponse {
  std::vector<RemoteThread> threads;

  bool operator==(const ThreadsResponse&) const = default;
};
constexpr auto json_record(base::json::For<ThreadsResponse>) {
  return base::json::record<ThreadsResponse>("ThreadsResponse",
                                             base::json::field<&ThreadsResponse::threads>("threads"));
}

}  // namespace app::threads
