// The chat engine.
#include "app/chat/attachments.h"
#include "app/chat/chat_turn.h"
#include "app/chat/debug_log_commands.h"
#include "app/chat/media_type.h"
#include "app/commands/tables.h"

namespace app::commands {

namespace {

// `extra` is any JSON value, which the strict reader has no table for; it is taken from
// the payload as it stands, the other keys are read as every command's are.
Entry debug_ui_event_entry() {
  // The invocation is const here, so the body cannot take the reply for later; what it returns is
  // what the dispatcher sends.
  Body body = [](platform::App&, const platform::Invocation& invocation) -> platform::Answer {
    auto ev = read_argument<std::string>(invocation, "ev");
    if (!ev) return std::unexpected(platform::Json(ev.error()));
    // Two layers: the test below catches a failed read only, while an empty optional inside a
    // successful read passes on to the call.
    auto cid = read_argument<std::optional<std::string>>(invocation, "cid");
    if (!cid) return std::unexpected(platform::Json(cid.error()));
    auto mid = read_argument<std::optional<std::string>>(invocation, "mid");
    if (!mid) return std::unexpected(platform::Json(mid.error()));
    std::optional<platform::Json> extra;
    if (const auto* args = std::get_if<platform::Json>(&invocation.payload); args != nullptr && args->is_object()) {
      // A missing key and an explicit null both leave extra empty, but false, 0 or an empty string
      // is kept as a value.
      if (auto found = args->find("extra"); found != args->end() && !found->is_null()) extra = *found;
    }
    chat::debuglog::chat_debug_ui_event(std::move(*ev), std::move(*cid), std::move(*mid), std::move(extra));
    return platform::Json(nullptr);
  };
  // These words are written by hand, so they must follow the types read above; type_word would
  // give "optional text" for cid as well.
  return Entry{"chat_debug_ui_event", Kind::sync, Owner::chat,
               {{"ev", "text"}, {"cid", "optional text"}, {"mid", "optional text"}, {"extra", "optional json"}},
               std::move(body)};
}

}  // namespace

// Lists the chat rows. The debug event row is built by hand above, and chat_send is wrapped in
// own_thread so that a long turn does not occupy a thread other commands need.
std::vector<Entry> chat_commands() {
  return {
      sync_command<&chat::debuglog::chat_debug_reveal>("chat_debug_reveal", Owner::chat),
      sync_command<&chat::debuglog::chat_debug_tail>("chat_debug_tail", Owner::chat, {"maxLines"}),
      debug_ui_event_entry(),
      sync_command<&chat::chat_save_pasted_file>("chat_save_pasted_file", Owner::chat, {"name", "bytes"}),
      sync_command<&chat::image_data_url>("image_data_url", Owner::chat, {"path"}),
      async_command<&chat::chat_open_local_file>("chat_open_local_file", Owner::chat, {"path"}),
      async_command<&chat::chat_pick_files>("chat_pick_files", Owner::chat),
      async_command<&chat::chat_pick_images>("chat_pick_images", Owner::chat),
      own_thread(async_command<&chat::chat_send>("chat_send", Owner::chat, {"args"})),
  };
}

}  // namespace app::commands
