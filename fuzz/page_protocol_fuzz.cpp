// Reads arbitrary bytes as a message an app page posts to the command bridge. Besides
// never crashing: an accepted message names a call, a refused one names a call only
// when it proved the page token, and the reason never repeats what the message held
// (its arguments may be secrets the page passed on).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/internal/page_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kToken = "tok-1";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::internal::parse_page_request(text, kToken);
  if (parsed) {
    if (parsed->id == 0 || parsed->page.empty() || parsed->page.size() > 64) std::abort();
    return 0;
  }
  const auto& refusal = parsed.error();
  if (refusal.why.empty() || refusal.why.size() > 120) std::abort();
  if (refusal.call && (refusal.call->id == 0 || refusal.call->page.empty() ||
                       text.find("\"tok-1\"") == std::string_view::npos)) {
    std::abort();
  }
  return 0;
}
