/*
 * Two checks that callers make before they act: one on the calling thread, one on a URL about to
 * be opened. Neither changes anything; a refusal comes back as an Error for the caller to pass on.
 */
#include "platform/internal/backend.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::internal {

std::expected<void, Error> require_main_thread(const MainThread& main_thread, std::string_view operation) {
  if (main_thread.is_current()) return {};
  return std::unexpected(Error{std::string(operation) + ": only allowed on the main thread"});
}

std::expected<void, Error> check_open_url(std::string_view url) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(Error{"refused to open `" + std::string(url) + "`: " + std::string(why)});
  };
  const auto colon = url.find(':');
  // A colon at 0 is refused here as well, so `scheme` is not empty when front() is read below.
  if (colon == std::string_view::npos || colon == 0) return refuse("not an absolute URL");
  const std::string_view scheme = url.substr(0, colon);
  // The character functions are defined only for unsigned char values, so a byte above 0x7f must
  // not reach them as a negative char.
  const auto scheme_char = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
  if (!std::isalpha(static_cast<unsigned char>(scheme.front())) || !std::ranges::all_of(scheme, scheme_char)) {
    return refuse("not an absolute URL");
  }
  // This looks at the whole URL, not just its scheme; bytes from 0x80 up pass.
  if (std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return refuse("control characters");
  }
  std::string lower(scheme);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "file") return refuse("local files are opened as paths, not URLs");
  return {};
}

}  // namespace platform::internal
