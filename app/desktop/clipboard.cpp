/*
 * Moves plain text between the system clipboard and the page: a read answers through a callback,
 * while a write returns its result at once.
 */
#include "app/desktop/clipboard.h"

#include <optional>
#include <utility>

#include "base/utf8.h"

namespace app::clipboard {
namespace {

constexpr std::string_view kBackend = "gtk";

}  // namespace

platform::Json ClipboardWriteResult::to_json() const { return {{"ok", ok}, {"bytes", bytes}, {"backend", backend}}; }

void clipboard_read(commands::Context context, commands::DeferredAnswer<std::string> answer) {
  // The answer moves into the callback, which may run after this function has returned.
  context.app.clipboard().read_text([answer = std::move(answer)](std::optional<std::string> text) {
    answer.send(text ? base::utf8::decode_lossy(*text) : std::string());
  });
}

ClipboardWriteResult clipboard_write(commands::Context context, std::string text) {
  const bool ok = context.app.clipboard().write_text(text).has_value();
  return ClipboardWriteResult{ok, text.size(), std::string(kBackend)};
}

}  // namespace app::clipboard
