// Local store: conversations and messages.
#include "app/commands/tables.h"
#include "app/store/conversation_commands.h"

namespace app::commands {

// Builds the local conversation rows. All are synchronous, so the dispatcher runs them one after
// another on the main thread, and a rename is finished before the next invocation, such as a list,
// is taken.
std::vector<Entry> store_commands() {
  using namespace app::store;
  return {
      sync_command<&conversation_create>("conversation_create", Owner::store, {"title"}),
      sync_command<&conversation_delete>("conversation_delete", Owner::store, {"id"}),
      sync_command<&conversation_list>("conversation_list", Owner::store),
      sync_command<&conversation_messages_command>("conversation_messages", Owner::store, {"id"}),
      sync_command<&conversation_rename>("conversation_rename", Owner::store, {"id", "title"}),
  };
}

}  // namespace app::commands
