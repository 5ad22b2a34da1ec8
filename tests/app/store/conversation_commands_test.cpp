/*
 * Runs the conversation commands through the application's command channel, as the main window
 * would, and checks their JSON answers. Where a test needs something it does not do by command,
 * such as adding a message or breaking a table, it goes to the application's own store through
 * with_connection(). The commands use that same store, so such a change shows in the next answer.
 */
#include "app/store/conversation_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "app/session/session_fixture.h"
#include "base/uuid.h"

namespace {

using nlohmann::json;

class ConversationCommands : public ::testing::Test {
 protected:
  // The "ok:" mark is 3 characters, which is why callers parse from substr(3). An error or a
  // missing answer leaves text there that is not JSON, so the parse throws and the test fails.
  std::string call(std::string name, platform::Json args = platform::Json::object()) {
    auto answer = fixture.harness().call("main", std::move(name), std::move(args), std::chrono::seconds(20));
    if (!answer) return "no answer: " + answer.error().message;
    return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
  }
  app::store::Store& store() { return *(*fixture.app().state<app::AppState>())->store; }

  test_support::SessionFixture fixture;
};

TEST_F(ConversationCommands, CreateListRenameReadAndDelete) {
  const auto created = json::parse(call("conversation_create", {{"title", "Plans"}}).substr(3));
  const std::string id = created["id"];
  EXPECT_TRUE(base::is_uuid(id)) << id;
  EXPECT_EQ(created["created_at"], created["last_activity_at"]);
  // Parsing the expected text and dumping it again puts its keys in the sorted order
  // nlohmann::json uses. This compares keys and values, not the order in which the command wrote
  // them.
  EXPECT_EQ(created.dump(), json::parse(R"({"id":")" + id + R"(","title":"Plans","created_at":)" +
                                         created["created_at"].dump() + R"(,"last_activity_at":)" +
                                         created["created_at"].dump() + R"(,"is_pinned":false,"pinned_at":null})")
                                .dump());

  EXPECT_EQ(call("conversation_rename", {{"id", id}, {"title", "Later"}}), "ok:null");
  // Once this message is stored, the list reports its created_at of 7 as the conversation's last
  // activity.
  ASSERT_TRUE(store().with_connection([&](app::store::sqlite::Connection& connection) {
    return app::store::add_message(connection, {.id = "m1", .conversation_id = id, .role = "user",
                                                .content = "hi", .status = "complete", .created_at = 7});
  }));
  const auto listed = json::parse(call("conversation_list").substr(3));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Later");
  EXPECT_EQ(listed[0]["last_activity_at"], 7);
  EXPECT_EQ(call("conversation_messages", {{"id", id}}),
            R"(ok:[{"id":"m1","conversation_id":")" + id +
                R"(","role":"user","content":"hi","status":"complete","created_at":7,"error":null,"attachments":[]}])");

  // Deleting twice gives the same answer, and the messages of a deleted conversation are an empty
  // list, not an error.
  EXPECT_EQ(call("conversation_delete", {{"id", id}}), "ok:null");
  EXPECT_EQ(call("conversation_delete", {{"id", id}}), "ok:null");
  EXPECT_EQ(call("conversation_list"), "ok:[]");
  EXPECT_EQ(call("conversation_messages", {{"id", id}}), "ok:[]");
}

TEST_F(ConversationCommands, StoreFailuresAnswerAParseError) {
  // With the table gone the query itself fails, and SQLite's own message becomes the detail.
  ASSERT_TRUE(store().with_connection(
      [](app::store::sqlite::Connection& connection) { return connection.execute("DROP TABLE message"); }));
  EXPECT_EQ(call("conversation_messages", {{"id", "c"}}),
            R"(err:{"kind":"parse","detail":"no such table: message"})");

  // An exception that leaves with_connection() marks the store as poisoned, and later commands are
  // refused with that reason. This step therefore has to come after the dropped-table check, which
  // needs a store that still runs queries.
  try {
    (void)store().with_connection([](app::store::sqlite::Connection&) -> std::expected<void, app::store::StoreError> {
      throw std::runtime_error("a task failed while holding the store");
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("conversation_list"), R"(err:{"kind":"parse","detail":"poisoned lock: another task failed inside"})");
}

}  // namespace
