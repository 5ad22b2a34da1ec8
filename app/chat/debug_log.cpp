/*
 * Turns events into JSON lines appended to a size-capped file. Streamed fragments are held in
 * memory as one pending record, which is written when a fragment that cannot join it arrives, when
 * another kind of event is logged, or on a flush. Records then pass through log_raw, which stamps
 * them, and append_line, which trims, opens, writes and closes the file under file_mutex_. The
 * pending record has its own mutex.
 */
#include "app/chat/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "base/file_read.h"
#include "app/tool/paths.h"
#include "base/atomic_file.h"
#include "base/time.h"

namespace app::chat::debuglog {

namespace {

namespace fs = std::filesystem;

bool is_delta(std::string_view ev) { return ev == "chunk" || ev == "thinking_delta"; }

// A count built from a C++ int is stored as signed, so it takes the second branch; a missing,
// negative or fractional count adds 0.
std::uint64_t fragment_bytes(const nlohmann::json& extra) {
  if (!extra.is_object()) return 0;
  const auto found = extra.find("bytes");
  if (found == extra.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return 0;
}

// The tail kept by a trim: from 1 MiB before the end, moved on to the start of the next
// whole line when one begins within the following 1 MiB.
std::string_view kept_tail(std::string_view content) {
  // The comparison keeps the unsigned subtraction from wrapping: 5 MiB of content starts at 4 MiB,
  // content shorter than kKeepBytes at 0.
  const std::size_t start = content.size() > kKeepBytes ? content.size() - kKeepBytes : 0;
  const std::string_view tail = content.substr(start);
  if (const std::size_t feed = tail.find('\n'); feed != std::string_view::npos) return tail.substr(feed + 1);
  return tail;
}

// Runs before an append, so the last line written may leave the file over the cap until the next
// write. A missing file sets ec and ends here.
void trim_if_over_cap(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size <= kCapBytes) return;
  const auto content = base::read_file(file);
  if (!content) return;
  (void)base::write_file_atomic(file, kept_tail(*content), 0600);
}

}  // namespace

std::string timestamp(std::int64_t ms) {
  // A negative time would make the remainder below negative and spoil the fixed width; 1500 gives
  // "1970-01-01T00:00:01.500Z".
  if (ms < 0) ms = 0;
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

DebugLog::DebugLog(Folder folder, Clock clock) : folder_(std::move(folder)), clock_(std::move(clock)) {}

DebugLog& DebugLog::process() {
  static DebugLog log([] { return tool::paths::data_dir(); }, [] { return base::time::now_ms(); });
  return log;
}

std::optional<fs::path> DebugLog::file() const {
  auto dir = folder_();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

void DebugLog::log(std::string_view ev, std::string_view cid, std::string_view mid, const nlohmann::json& extra) {
  if (is_delta(ev)) {
    const std::int64_t now = clock_();
    const std::uint64_t size = fragment_bytes(extra);
    std::optional<Pending> displaced;
    {
      std::lock_guard lock(delta_mutex_);
      // The window runs from the first fragment, not the latest, so a steady stream still gets
      // written: fragments at 0, 400 and 999 ms merge, and one at 1000 displaces them. A clock
      // that steps back counts as no time elapsed.
      if (pending_ && pending_->cid == cid && pending_->mid == mid && pending_->ev == ev &&
          std::max<std::int64_t>(now - pending_->first_ms, 0) <= kMergeWindowMs) {
        pending_->bytes += size;
        pending_->n += 1;
        pending_->last_ms = now;
        return;
      }
      displaced = std::move(pending_);
      pending_ = Pending{std::string(cid), std::string(mid), std::string(ev), size, 1, now, now};
    }
    // Written after delta_mutex_ is released, so other threads can add fragments while the file is
    // busy.
    if (displaced) log_raw(merged_record(*displaced));
    return;
  }

  // The fragments came before this event, so their merged record has to reach the file first.
  flush_delta();
  nlohmann::json record{{"cid", cid}, {"mid", mid}, {"ev", ev}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) record[key] = value;
  }
  log_raw(std::move(record));
}

// delta_mutex_ stays held through the write and is not recursive, so nothing below log_raw may
// call log or flush_delta.
void DebugLog::flush_delta() {
  std::lock_guard lock(delta_mutex_);
  if (!pending_) return;
  const Pending pending = std::move(*pending_);
  pending_.reset();
  log_raw(merged_record(pending));
}

// Fragments at 100, 400 and 900 ms give n 3 and window_ms 800; a lone fragment gives 0.
nlohmann::json DebugLog::merged_record(const Pending& pending) {
  return {{"ev", pending.ev},
          {"cid", pending.cid},
          {"mid", pending.mid},
          {"bytes", pending.bytes},
          {"n", pending.n},
          {"window_ms", static_cast<std::uint64_t>(std::max<std::int64_t>(pending.last_ms - pending.first_ms, 0))}};
}

void DebugLog::log_raw(nlohmann::json record) {
  if (!record.is_object()) return;
  // Replaces any ts the record already had. The dump below substitutes invalid UTF-8, where the
  // default handler would throw out of a logging call.
  record["ts"] = timestamp(clock_());
  // nlohmann::json keeps its keys sorted by byte, the order the file promises.
  append_line(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void DebugLog::append_line(const std::string& line) {
  const auto dir = folder_();
  if (!dir) return;
  const fs::path path = *dir / kFileName;
  // Held from the trim to the close, so no line from another thread falls between the trim's read
  // and its rewrite.
  std::lock_guard lock(file_mutex_);
  trim_if_over_cap(path);
  (void)tool::paths::create_data_dir(*dir);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // write may take only part of the line, so the loop goes on with what is left; an error other
  // than EINTR drops the remainder.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

void log(std::string_view ev, std::string_view cid, std::string_view mid, const nlohmann::json& extra) {
  DebugLog::process().log(ev, cid, mid, extra);
}

}  // namespace app::chat::debuglog
