// Local store: conversations and messages.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> store_commands() {
  return {
      not_built("conversation_create", Kind::sync, Owner::store, {{"title", "text"}}),
      not_built("conversation_delete", Kind::sync, Owner::store, {{"id", "text"}}),
      not_built("conversation_list", Kind::sync, Owner::store),
      not_built("conversation_messages", Kind::sync, Owner::store, {{"id", "text"}}),
      not_built("conversation_rename", Kind::sync, Owner::store, {{"id", "text"}, {"title", "text"}}),
  };
}

}  // namespace app::commands
