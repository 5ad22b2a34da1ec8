/*
 * Decides where the prompt comes from and returns its text. With `exact_stdin` the input is
 * returned byte for byte; otherwise words win, and only without them is the input read and
 * trimmed. Both readings go through `read_all`, which enforces the size limit.
 */
#include "cli/ask/prompt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/trim.h"

namespace tool::ask {

namespace {

std::expected<std::string, std::string> read_all(int input_fd) {
  std::string text;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(input_fd, buffer.data(), buffer.size());
    if (got == 0) return text;
    if (got < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("read stdin: {}", std::strerror(errno)));
    }
    // Tested before appending, so the text never grows past the limit; input of exactly the limit
    // is accepted.
    if (text.size() + static_cast<std::size_t>(got) > kMaxStdinPromptBytes) {
      return std::unexpected(fmt::format("stdin holds more than {} MiB", kMaxStdinPromptBytes >> 20));
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<std::string, std::string> collect_prompt(const std::vector<std::string>& words, int input_fd,
                                                       PromptSource source) {
  if (source == PromptSource::exact_stdin) {
    if (!words.empty()) {
      return std::unexpected(std::string("--prompt-stdin takes the prompt from stdin, not from words"));
    }
    // Empty input is not an error here: it gives an empty prompt.
    return read_all(input_fd);
  }
  if (!words.empty()) return fmt::format("{}", fmt::join(words, " "));
  struct stat info {};
  // A terminal is a character device, and reading it would sit waiting for typing. If fstat itself
  // fails, the read below goes ahead and reports any error.
  if (::fstat(input_fd, &info) == 0 && S_ISCHR(info.st_mode)) {
    return std::unexpected(std::string("no prompt given; pass it as an argument or pipe via stdin"));
  }
  auto text = read_all(input_fd);
  if (!text) return text;
  const std::string_view trimmed = base::trim(*text);
  if (trimmed.empty()) return std::unexpected(std::string("stdin was empty"));
  // `trimmed` points into `text`, so the result has to be a copy.
  return std::string(trimmed);
}

}  // namespace tool::ask
