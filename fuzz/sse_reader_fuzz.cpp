// The event-stream reader gives the same outcome however the bytes are cut into pieces,
// its reply is always valid UTF-8, and the reply is exactly the fragments it handed on.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "cli/ask/sse_reply_reader.h"

namespace {

struct Outcome {
  std::string reply;
  std::optional<tool::ask::SseReadError::Kind> error;
  bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view stream, std::size_t piece) {
  std::string fragments;
  tool::ask::SseReplyReader reader([&](std::string_view text) -> std::expected<void, std::string> {
    fragments.append(text);
    return {};
  });
  Outcome outcome;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    auto progress = reader.push(stream.substr(at, piece));
    if (!progress) {
      outcome.error = progress.error().kind;
      break;
    }
    if (progress->done) break;
  }
  if (!outcome.error) {
    if (auto finished = reader.finish(); !finished) outcome.error = finished.error().kind;
  }
  outcome.reply = reader.reply();
  if (outcome.reply != fragments) std::abort();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = read(stream, stream.size() + 1);
  if (!base::utf8::is_valid(whole.reply)) std::abort();
  if (read(stream, piece) != whole) std::abort();
  return 0;
}
