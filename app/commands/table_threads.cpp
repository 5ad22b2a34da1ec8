// The conversation threads service.
#include "app/commands/tables.h"
#include "app/threads/thread_commands.h"

namespace app::commands {

// Builds the conversation thread rows, all asynchronous and wrapped in service_call. In many of
// them in_url also names the arguments that need its treatment, and each name it is given appears
// again in the row's argument list.
std::vector<Entry> threads_commands() {
  using namespace app::threads;
  // One constant tags each row, so a new row cannot end up under another owner by a copied tag.
  const Owner owner = Owner::threads;
  // in_url marks single keys, not whole rows: chat_thread_rename marks id but not title, and
  // chat_threads_search marks q but not limit or offset. The same key can differ between rows too,
  // as threadId and messageId are marked for chat_feedback_delete but not for
  // chat_feedback_upsert.
  return {
      service_call(async_command<&chat_feedback_batch_query>("chat_feedback_batch_query",
                                                             owner, {"threadId", "messageIds"})),
      in_url({"threadId", "messageId"},
             service_call(
                 async_command<&chat_feedback_delete>("chat_feedback_delete", owner, {"threadId", "messageId"}))),
      service_call(async_command<&chat_feedback_upsert>("chat_feedback_upsert", owner,
                                                        {"threadId", "messageId", "feedbackType", "extraData"})),
      service_call(async_command<&chat_message_hide_for_regenerate>("chat_message_hide_for_regenerate", owner,
                                                                    {"threadId", "messageId"})),
      service_call(async_command<&chat_message_share_create>("chat_message_share_create",
                                                             owner, {"threadId", "messageId"})),
      in_url({"id"}, service_call(async_command<&chat_messages_list>("chat_messages_list", owner, {"id"}))),
      in_url({"threadId"}, service_call(async_command<&chat_runs_get>("chat_runs_get", owner, {"threadId"}))),
      service_call(async_command<&chat_thread_create>("chat_thread_create", owner, {"threadId", "title"})),
      in_url({"id"}, service_call(async_command<&chat_thread_delete>("chat_thread_delete", owner, {"id"}))),
      in_url({"id"}, service_call(async_command<&chat_thread_pin>("chat_thread_pin", owner, {"id", "pinned"}))),
      in_url({"id"}, service_call(async_command<&chat_thread_rename>("chat_thread_rename", owner, {"id", "title"}))),
      service_call(async_command<&chat_threads_list>("chat_threads_list", owner)),
      in_url({"q"},
             service_call(async_command<&chat_threads_search>("chat_threads_search", owner, {"q", "limit", "offset"}))),
  };
}

}  // namespace app::commands
