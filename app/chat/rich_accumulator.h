// The rich content of one reply while it streams: thinking text and duration and the
// tool records, shared between the stream handler (which adds) and the turn (which
// copies once at the end), each access under the mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::chat {

struct RichContent {
  std::string thinking;
  std::optional<std::uint64_t> thinking_ms;
  std::vector<nlohmann::json> tool_calls;  // each event's data as the service sent it
};

class RichAccumulator {
 public:
  void append_thinking(std::string_view text) {
    std::lock_guard lock(mutex_);
    content_.thinking.append(text);
  }
  // A completion replaces what the deltas built when it carries the text, and always
  // sets the duration (none clears an earlier one).
  void complete_thinking(const std::optional<std::string>& thinking, std::optional<std::uint64_t> duration_ms) {
    std::lock_guard lock(mutex_);
    if (thinking) content_.thinking = *thinking;
    content_.thinking_ms = duration_ms;
  }
  void add_tool_call(nlohmann::json data) {
    std::lock_guard lock(mutex_);
    content_.tool_calls.push_back(std::move(data));
  }
  RichContent snapshot() const {
    std::lock_guard lock(mutex_);
    return content_;
  }

 private:
  mutable std::mutex mutex_;
  RichContent content_;  // guarded by mutex_
};

}  // namespace app::chat
