// The chat engine.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> chat_commands() {
  return {
      not_built("chat_debug_reveal", Kind::sync, Owner::chat),
      not_built("chat_debug_tail", Kind::sync, Owner::chat, {{"maxLines", "optional count"}}),
      not_built("chat_debug_ui_event", Kind::sync, Owner::chat, {{"ev", "text"}, {"cid", "optional text"}, {"mid", "optional text"}, {"extra", "optional json"}}),
      not_built("chat_save_pasted_file", Kind::sync, Owner::chat, {{"name", "text"}, {"bytes", "byte list"}}),
      not_built("image_data_url", Kind::sync, Owner::chat, {{"path", "text"}}),
      not_built("chat_open_local_file", Kind::async, Owner::chat, {{"path", "text"}}),
      not_built("chat_pick_files", Kind::async, Owner::chat),
      not_built("chat_pick_images", Kind::async, Owner::chat),
      not_built("chat_send", Kind::async, Owner::chat, {{"args", "record ChatSendArgs"}}),
  };
}

}  // namespace app::commands
