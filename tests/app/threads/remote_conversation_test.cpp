/*
 * Converts two hand-built remote threads in one call and compares the exact JSON text written for
 * each, which fixes key names, key order and the order of the list together.
 */
#include "app/threads/remote_conversation.h"

#include <gtest/gtest.h>

namespace app::threads {
namespace {

TEST(RemoteToConversation, KeepsTheThreadsPageFieldsInOrder) {
  threads::RemoteThread pinned{.thread_id = "t1", .user_id = "u", .title = "Plans", .agent_id = "a",
                               .container_id = "c", .created_at = 1, .updated_at = 2, .message_count = 9,
                               .is_pinned = true, .pinned_at = 3, .metadata = nlohmann::json{{"k", "v"}}};
  // Title, pin time and metadata are left unset here, and each is written differently: the title
  // as an empty string, pinned_at as null, metadata not at all.
  threads::RemoteThread untitled{.thread_id = "t2", .user_id = "u", .agent_id = "a", .created_at = -4,
                                 .updated_at = 5};
  const auto conversations = conversations_from_remote({pinned, untitled});
  ASSERT_EQ(conversations.size(), 2u);
  EXPECT_EQ(base::json::write_text(conversations[0], base::json::Keys::front_end),
            R"({"id":"t1","title":"Plans","created_at":1,"last_activity_at":2,"is_pinned":true,"pinned_at":3,)"
            R"("metadata":{"k":"v"}})");
  EXPECT_EQ(base::json::write_text(conversations[1], base::json::Keys::front_end),
            R"({"id":"t2","title":"","created_at":-4,"last_activity_at":5,"is_pinned":false,"pinned_at":null})");
}

}  // namespace
}  // namespace app::threads
