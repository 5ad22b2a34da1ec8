// The service's thread record as the application's Conversation record.
#pragma once

#include <vector>

#include "app/store/conversations.h"
#include "app/threads/remote_thread.h"

namespace app::threads {

// The thread's user, agent and container ids and its message count are dropped.
store::Conversation remote_to_conversation(threads::RemoteThread thread);

// One Conversation for each thread, in order.
std::vector<store::Conversation> conversations_from_remote(std::vector<threads::RemoteThread> threads);

}  // namespace app::threads
