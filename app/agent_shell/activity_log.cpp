/*
 * Turns the end of the daemon's log file into plain text or into events for display. tail_text
 * reads a bounded tail and keeps the last lines; parse_log then takes off each line's time stamp
 * and prefix, decodes its escapes and has classify sort it. Lines without the prefix are taken as
 * output of the command logged just before them. Nothing is kept between calls, and clearing works
 * on the same file.
 */
#include "app/agent_shell/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/agent_shell/daemon_files.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace app::agent_shell {
namespace {

constexpr std::string_view kPrefix = "agent-shell: ";
constexpr std::size_t kDefaultEventLines = 400;
constexpr std::size_t kDefaultTextLines = 200;

// The views point into text, which must outlive them. A final line end opens no extra line:
// "a\r\nb\n" gives "a" and "b", and empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view kind_word(LogKind kind) {
  switch (kind) {
    case LogKind::operation: return "operation";
    case LogKind::denied: return "denied";
    case LogKind::link: return "link";
    case LogKind::other: break;
  }
  return "other";
}

std::string_view op_word(OpKind op) {
  switch (op) {
    case OpKind::exec: return "exec";
    case OpKind::upload: return "upload";
    case OpKind::download: return "download";
    case OpKind::mcp: return "mcp";
    case OpKind::none: break;
  }
  return "none";
}

// The time stamp before the first blank, when the line has one the daemon wrote.
std::optional<std::string_view> time_stamp(std::string_view line) {
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view stamp = line.substr(0, blank);
  // 20 is the length of the shortest full stamp, such as 2024-01-02T03:04:05Z. It also keeps the
  // index on the next line in range.
  if (stamp.size() < 20 || stamp.find('T') == std::string_view::npos) return std::nullopt;
  // In an offset such as +02:00 the sign is the sixth character from the end.
  const char zone = stamp[stamp.size() - 6];
  if (!stamp.ends_with('Z') && zone != '+' && zone != '-') return std::nullopt;
  // Without this test, a line of command output that begins with a time stamp of its own would
  // count as one of the daemon's.
  if (!line.substr(blank + 1).starts_with("agent-shell:")) return std::nullopt;
  return stamp;
}

// The daemon writes each message on one line: a line end in it as \n (\r\n, \r alike),
// a tab as \t, a backslash doubled. Those read back here; the \xNN and \uNNNN escapes
// stand for bytes that are better shown as written, and stay.
std::string decode_escapes(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t at = 0; at < message.size(); ++at) {
    const char c = message[at];
    // A backslash at the very end gets NUL as its next character, matches no escape and is copied
    // as it is.
    const char next = at + 1 < message.size() ? message[at + 1] : '\0';
    if (c != '\\' || (next != '\\' && next != 'n' && next != 'r' && next != 't')) {
      out += c;
      continue;
    }
    ++at;
    // The pair is consumed together, so two backslashes followed by n give a backslash and the
    // letter n, not a line end.
    if (next == '\\') {
      out += '\\';
    } else if (next == 't') {
      out += '\t';
    } else if (next == 'n' || !message.substr(at + 1).starts_with("\\n")) {
      out += '\n';  // a \r of a \r\n pair gives nothing: the \n that follows ends the line
    }
  }
  return out;
}

// A message of several lines shows its first as the summary and the others below it.
void move_further_lines_to_body(LogEvent& event) {
  // For "a\nb\nc" the summary becomes "a" and the body gets "b" and "c".
  const auto end = event.summary.find('\n');
  if (end == std::string::npos) return;
  std::vector<std::string> lines;
  for (std::string_view rest = std::string_view(event.summary).substr(end + 1);;) {
    const auto next = rest.find('\n');
    lines.emplace_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  event.body.insert(event.body.begin(), lines.begin(), lines.end());
  // Cut only now, after the further lines have been copied out of the summary.
  event.summary.resize(end);
}

// The first match wins, so the order counts. The operation prefixes come before the search for
// DENIED, so "running: echo DENIED" is an operation and not a refusal. The numbers given to substr
// are the lengths of the prefixes tested.
LogEvent classify(std::string_view message, std::optional<std::string> ts) {
  LogEvent event{.ts = std::move(ts)};
  auto set = [&](LogKind kind, OpKind op, std::string summary) {
    event.kind = kind;
    event.op = op;
    event.summary = std::move(summary);
  };
  if (message.starts_with("running: ")) {
    set(LogKind::operation, OpKind::exec, std::string(message.substr(9)));
  } else if (message.starts_with("uploading ")) {
    set(LogKind::operation, OpKind::upload, "Uploading " + std::string(message.substr(10)));
  } else if (message.starts_with("reading ")) {
    set(LogKind::operation, OpKind::download, "Reading " + std::string(message.substr(8)));
  } else if (message.starts_with("writing ")) {
    set(LogKind::operation, OpKind::download, "Writing " + std::string(message.substr(8)));
  } else if (message.starts_with("wrote ")) {
    set(LogKind::operation, OpKind::upload, "Wrote " + std::string(message.substr(6)));
  } else if (message.starts_with("mcp: ")) {
    set(LogKind::operation, OpKind::mcp, "MCP " + std::string(message.substr(5)));
  } else if (message.find("DENIED") != std::string_view::npos) {
    set(LogKind::denied, OpKind::none, std::string(message));
  } else if (message.starts_with("connection ended")) {
    set(LogKind::link, OpKind::none, "Connection lost");
    // From the first "(" to the last ")", so inner pairs survive: "connection ended (dial (tcp))"
    // puts "dial (tcp)" in the body. Without such a pair the body stays empty.
    const auto open = message.find('(');
    const auto close = message.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      event.body.emplace_back(message.substr(open + 1, close - open - 1));
    }
  } else if (message.starts_with("connecting to") || message.starts_with("connected") ||
             message.find("reconnecting") != std::string_view::npos || message.starts_with("self-update")) {
    set(LogKind::link, OpKind::none, std::string(message));
  } else {
    set(LogKind::other, OpKind::none, std::string(message));
  }
  return event;
}

// A given 0 is kept as 0; only an absent count takes the fallback.
std::size_t lines_or(std::optional<std::uint64_t> max_lines, std::size_t fallback) {
  return max_lines ? static_cast<std::size_t>(*max_lines) : fallback;
}

}  // namespace

platform::Json LogEvent::to_json() const {
  platform::Json out;
  out["kind"] = kind_word(kind);
  out["op"] = op_word(op);
  out["summary"] = summary;
  out["body"] = body;
  // The key is always present, null when the line had no stamp.
  out["ts"] = ts ? platform::Json(*ts) : platform::Json(nullptr);
  return out;
}

// Returns at most the given number of lines, joined by "\n" with none at the end. A file that
// cannot be opened or is not a regular file gives empty text, the same as an empty log.
std::string tail_text(const std::filesystem::path& file, std::size_t lines) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the fstat check
  // below then turns it away.
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  const auto length = static_cast<std::size_t>(status.st_size);
  // The offset counts bytes, not lines: a file 10 bytes over the limit is read from byte 10, even
  // if that falls inside a line.
  const std::size_t from = length > kLogTailBytes ? length - kLogTailBytes : 0;
  std::string bytes(length - from, '\0');
  std::size_t got = 0;
  // pread may return less than asked, so it is repeated from where it stopped. An interrupted call
  // is retried; an error or an early end of file, as when the log shrinks meanwhile, keeps what
  // was read.
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // The cut above can split a multi-byte character, hence the lossy decoding. The lines below are
  // views into this string.
  const std::string text = base::utf8::decode_lossy(bytes);
  auto all = split_lines(text);
  // With 500 lines and 200 wanted, output starts at index 300. Wanting 0 starts past the last line
  // and gives empty text.
  const std::size_t first = all.size() > lines ? all.size() - lines : 0;
  std::string out;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (i > first) out += '\n';
    out += all[i];
  }
  return out;
}

std::expected<void, tool::CliError> clear_file(const std::filesystem::path& file) {
  struct stat status {};
  // A file that is not there has nothing to clear, so this counts as success.
  if (::stat(file.c_str(), &status) != 0) return {};
  // Truncating keeps the file itself in place, so a process that has it open goes on writing to
  // the same file. Without O_CREAT none is made if it vanished after the stat.
  base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(tool::CliError::parse(std::string(std::strerror(errno))));
  return {};
}

std::vector<LogEvent> parse_log(std::string_view text) {
  std::vector<LogEvent> events;
  for (std::string_view line : split_lines(text)) {
    // Only the end is trimmed, so indentation in command output survives. A line of nothing but
    // blanks becomes empty and is skipped.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\v' ||
                             line.back() == '\f')) {
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    const auto stamp = time_stamp(line);
    const std::string_view rest = stamp ? line.substr(stamp->size() + 1) : line;
    if (!rest.starts_with(kPrefix)) {
      // Output belongs to an event only while the latest one is a command; once another daemon
      // message comes between, each such line becomes an event of its own.
      if (events.empty() || events.back().op != OpKind::exec) {
        events.push_back(LogEvent{.summary = std::string(line)});
      } else {
        events.back().body.emplace_back(line);
      }
      continue;
    }
    // Decoding comes before classify, so the summary holds real line ends, which the next call
    // then splits off.
    events.push_back(classify(decode_escapes(rest.substr(kPrefix.size())),
                              stamp ? std::optional<std::string>(std::string(*stamp)) : std::nullopt));
    move_further_lines_to_body(events.back());
  }
  return events;
}

std::string agent_shell_log(std::optional<std::uint64_t> max_lines) {
  return tail_text(logfile(), lines_or(max_lines, kDefaultTextLines));
}

std::vector<LogEvent> agent_shell_log_events(std::optional<std::uint64_t> max_lines) {
  const std::size_t lines = lines_or(max_lines, kDefaultEventLines);
  // Answers no events without opening the file.
  if (lines == 0) return {};
  return parse_log(tail_text(logfile(), lines));
}

std::expected<void, tool::CliError> agent_shell_log_clear() { return clear_file(logfile()); }

}  // namespace app::agent_shell
