// The conversation threads service.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> threads_commands() {
  return {
      not_built("chat_feedback_batch_query", Kind::async, Owner::threads, {{"threadId", "text"}, {"messageIds", "text list"}}),
      not_built("chat_feedback_delete", Kind::async, Owner::threads, {{"threadId", "text"}, {"messageId", "text"}}),
      not_built("chat_feedback_upsert", Kind::async, Owner::threads, {{"threadId", "text"}, {"messageId", "text"}, {"feedbackType", "text"}, {"extraData", "optional json"}}),
      not_built("chat_message_hide_for_regenerate", Kind::async, Owner::threads, {{"threadId", "text"}, {"messageId", "text"}}),
      not_built("chat_message_share_create", Kind::async, Owner::threads, {{"threadId", "text"}, {"messageId", "text"}}),
      not_built("chat_messages_list", Kind::async, Owner::threads, {{"id", "text"}}),
      not_built("chat_runs_get", Kind::async, Owner::threads, {{"threadId", "text"}}),
      not_built("chat_thread_create", Kind::async, Owner::threads, {{"threadId", "text"}, {"title", "optional text"}}),
      not_built("chat_thread_delete", Kind::async, Owner::threads, {{"id", "text"}}),
      not_built("chat_thread_pin", Kind::async, Owner::threads, {{"id", "text"}, {"pinned", "flag"}}),
      not_built("chat_thread_rename", Kind::async, Owner::threads, {{"id", "text"}, {"title", "text"}}),
      not_built("chat_threads_list", Kind::async, Owner::threads),
      not_built("chat_threads_search", Kind::async, Owner::threads, {{"q", "text"}, {"limit", "optional integer"}, {"offset", "optional integer"}}),
  };
}

}  // namespace app::commands
