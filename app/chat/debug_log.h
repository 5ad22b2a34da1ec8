// The chat debug log: one JSON object per line in "chat-debug.jsonl" of the data folder,
// keys in ascending order, each stamped with the time it was written. Streamed text and
// thinking fragments of one message are merged into one record per second at most. The
// file is capped: past 4 MiB it is cut to its last whole lines within 1 MiB. Writing
// never fails from a caller's point of view; file errors are swallowed.
//
// Records never carry secrets: callers put sizes, ids and states in them, never tokens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::chat::debuglog {

inline constexpr std::string_view kFileName = "chat-debug.jsonl";
inline constexpr std::uintmax_t kCapBytes = 4u << 20;   // trimmed once larger than this
inline constexpr std::uintmax_t kKeepBytes = 1u << 20;  // what a trim keeps, about
inline constexpr std::int64_t kMergeWindowMs = 999;

class DebugLog {
 public:
  using Folder = std::function<std::optional<std::filesystem::path>()>;
  using Clock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch, never negative

  DebugLog(Folder folder, Clock clock);

  // The one log of the process: the application's data folder and the system clock.
  static DebugLog& process();

  // One event record {cid, ev, mid, ts, …extra}; "chunk" and "thinking_delta" are merged
  // with the pending fragment of the same message instead. `extra` adds its members when
  // it is an object (its cid, mid or ev win over the arguments).
  void log(std::string_view ev, std::string_view cid, std::string_view mid, const nlohmann::json& extra = nullptr);
  // Appends an object as it is but for `ts`; anything else is dropped.
  void log_raw(nlohmann::json record);
  // Writes the pending merged fragment record, if any.
  void flush_delta();

  std::optional<std::filesystem::path> file() const;
  std::optional<std::filesystem::path> folder() const { return folder_(); }
  std::int64_t now_ms() const { return clock_(); }

 private:
  struct Pending {
    std::string cid;
    std::string mid;
    std::string ev;
    std::uint64_t bytes = 0;
    std::uint64_t n = 0;
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
  };
  static nlohmann::json merged_record(const Pending& pending);
  void append_line(const std::string& line);

  Folder folder_;
  Clock clock_;
  // Always taken before file_mutex_ when both are held.
  std::mutex delta_mutex_;
  std::optional<Pending> pending_;  // guarded by delta_mutex_
  std::mutex file_mutex_;           // one whole write (trim and append) at a time
};

// "2025-03-04T05:06:07.089Z".
std::string timestamp(std::int64_t ms);

// The process log's operations, for every writer of the application.
void log(std::string_view ev, std::string_view cid, std::string_view mid, const nlohmann::json& extra = nullptr);

}  // namespace app::chat::debuglog
