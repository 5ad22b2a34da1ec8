/*
 * Converts thread records by moving their strings and metadata into Conversation records, so a
 * thread handed over is spent afterwards.
 */
#include "app/threads/remote_conversation.h"

namespace app::threads {

store::Conversation remote_to_conversation(threads::RemoteThread thread) {
  // A thread without a title gets an empty string, not none. updated_at becomes last_activity_at,
  // and the times are carried over without conversion.
  return store::Conversation{.id = std::move(thread.thread_id),
                             .title = std::move(thread.title).value_or(std::string()),
                             .created_at = thread.created_at,
                             .last_activity_at = thread.updated_at,
                             .is_pinned = thread.is_pinned,
                             .pinned_at = thread.pinned_at,
                             .metadata = std::move(thread.metadata)};
}

std::vector<store::Conversation> conversations_from_remote(std::vector<threads::RemoteThread> threads) {
  std::vector<store::Conversation> conversations;
  conversations.reserve(threads.size());
  for (auto& thread : threads) conversations.push_back(remote_to_conversation(std::move(thread)));
  return conversations;
}

}  // namespace app::threads
