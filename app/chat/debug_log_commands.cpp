/*
 * Lets the page add to the debug log, read its end and show its file. The commands hand the
 * process log to tail and reveal, which work on whichever log they are given. Neither flushes, so
 * fragments still pending are absent from the text. A file that does not exist yet is an empty
 * answer for tail but an error for reveal.
 */
#include "app/chat/debug_log_commands.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/file_read.h"
#include "base/utf8.h"

namespace app::chat::debuglog {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultTailLines = 500;
constexpr std::string_view kNoDataDir = "no data dir for the chat-debug log";

}  // namespace

void chat_debug_ui_event(std::string ev, std::optional<std::string> cid, std::optional<std::string> mid,
                         std::optional<platform::Json> extra) {
  // Without extra the fields are JSON null, which log skips because it is not an object.
  const nlohmann::json fields = extra ? nlohmann::json(*extra) : nlohmann::json(nullptr);
  log("ui:" + ev, cid.value_or(""), mid.value_or(""), fields);
}

std::expected<std::string, std::string> tail(const DebugLog& log, std::optional<std::uint64_t> max_lines) {
  const auto file = log.file();
  if (!file) return std::unexpected(std::string(kNoDataDir));
  std::error_code ec;
  if (!fs::exists(*file, ec)) return std::string();  // nothing written yet

  const auto read = base::read_file(*file);
  if (!read) return std::unexpected("read chat-debug log: " + read.error().message());
  const std::string& content = *read;
  // The whole file is checked, so one bad byte fails the call even when it lies outside the lines
  // asked for.
  if (!base::utf8::is_valid(content)) {
    return std::unexpected(std::string("read chat-debug log: stream did not contain valid UTF-8"));
  }

  // These views point into content, so it must stay unchanged until out is built.
  std::vector<std::string_view> lines;
  std::string_view rest = content;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Reached by a last line without a line feed. A closing feed adds no empty line: "a\nb\n"
    // yields "a" and "b".
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  const std::uint64_t wanted = max_lines.value_or(kDefaultTailLines);
  // With 800 lines and no max_lines, first is 300; a max_lines of 0 puts first at the end and
  // gives an empty text.
  const std::size_t first = lines.size() > wanted ? lines.size() - static_cast<std::size_t>(wanted) : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    // Feeds go between lines only, so the answer does not end with the last line's own feed.
    if (i != first) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

std::expected<std::string, std::string> reveal(const DebugLog& log, platform::Opener& opener) {
  const auto file = log.file();
  if (!file) return std::unexpected(std::string(kNoDataDir));
  std::error_code ec;
  if (!fs::exists(*file, ec)) return std::unexpected(std::string("no chat-debug log yet \u2014 send a message first"));
  if (auto shown = opener.reveal(*file); !shown) return std::unexpected(shown.error().message);
  return base::utf8::decode_lossy(file->native());
}

std::expected<std::string, std::string> chat_debug_tail(std::optional<std::uint64_t> max_lines) {
  return tail(DebugLog::process(), max_lines);
}

std::expected<std::string, std::string> chat_debug_reveal(commands::Context context) {
  return reveal(DebugLog::process(), context.app.opener());
}

}  // namespace app::chat::debuglog
