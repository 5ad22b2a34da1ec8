#include "app/desktop/floating_chat.h"

#include <utility>

#include "app/context/app_context.h"
#include "base/percent.h"

namespace app::floating_chat {

platform::WindowRecord window_record(std::string_view conversation_id) {
  platform::WindowRecord record;
  record.label = context::kFloatingChatWindow;
  // The id is the page's own text, but an id holding "&" or "#" must not add to or cut
  // the hash; the page reads it back through URLSearchParams, which decodes it.
  record.url = "index.html#floating-chat?conv=" + base::percent::encode(conversation_id);
  record.title = "Kestrelon";
  record.size = {400, 400};
  record.min_size = platform::Size{300, 300};
  record.resizable = true;
  record.decorations = false;
  record.transparent = true;
  record.always_on_top = true;
  record.shadow = true;
  record.focus = true;
  return record;
}

std::expected<void, std::string> open(platform::App& app, std::string_view conversation_id) {
  if (auto open_window = app.window(context::kFloatingChatWindow)) {
    (void)(*open_window)->focus();
    return {};
  }
  auto made = app.create_window(window_record(conversation_id));
  if (!made) return std::unexpected("failed to create floating-chat window: " + made.error().message);
  (void)(*made)->focus();
  return {};
}

void floating_chat_open(commands::Context context, std::string conversation_id,
                        commands::DeferredAnswer<std::expected<void, std::string>> answer) {
  platform::App& app = context.app;
  const bool posted = app.post_to_main([&app, id = std::move(conversation_id), answer] { answer.send(open(app, id)); });
  if (!posted) answer.send(std::unexpected(std::string("failed to create floating-chat window: the application is ending")));
}

}  // namespace app::floating_chat
