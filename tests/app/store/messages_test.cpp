/*
 * Checks how messages are written, changed and read back, with a fresh database file for each
 * test. The first test fills the message table by SQL and runs mark_interrupted over it. The
 * others share a fixture that opens the store, holds its lock and creates conversation c1, which
 * messages need as their parent. They add messages with add_message, change them through the
 * update functions or by SQL, and read them with conversation_messages, querying single columns
 * where the stored text itself matters.
 */
#include "app/store/messages.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/store/conversations.h"
#include "app/store/store.h"
#include "app/store/store_scratch.h"

namespace app::store {
namespace {

struct Row {
  std::string id;
  std::string status;
  std::string content;
  std::optional<std::string> error;
  bool operator==(const Row&) const = default;
  // gtest prints a mismatch through this operator. A null error appears as <null>, so it can be
  // told from an empty text.
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.id << " " << row.status << " \"" << row.content << "\" " << row.error.value_or("<null>");
  }
};

TEST(StoreMessages, MarkInterruptedFailsOnlyUnfinishedReplies) {
  struct Case {
    Row before;
    Row after;
  };
  // The two unfinished statuses turn into failed: their content stays, and an error already there
  // gives way, as "stale" does in m2. The three settled ones keep everything, including their
  // error. The ids must ascend in this order, because the check below reads the rows sorted by id
  // and walks the cases in step.
  const Case cases[] = {
      {{"m1", "sending", "question", std::nullopt}, {"m1", "failed", "question", "interrupted"}},
      {{"m2", "streaming", "half a repl", "stale"}, {"m2", "failed", "half a repl", "interrupted"}},
      {{"m3", "complete", "done", std::nullopt}, {"m3", "complete", "done", std::nullopt}},
      {{"m4", "incomplete", "cut short", "stopped"}, {"m4", "incomplete", "cut short", "stopped"}},
      {{"m5", "failed", "", "network"}, {"m5", "failed", "", "network"}},
  };
  test_support::StoreScratch scratch;
  auto store = Store::open(scratch.db_path()).value();
  auto guard = store->lock().value();
  auto& connection = guard.connection();
  // Both parents have to exist first, or the foreign key refuses the messages.
  ASSERT_TRUE(connection.execute(
      "INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 1, 1), ('c2', 'U', 1, 1)"));
  std::int64_t created_at = 0;
  for (const auto& c : cases) {
    // One counter gives both the time and the conversation: m1 gets 1 and goes to c2, m2 gets 2
    // and goes to c1, so the two unfinished rows lie in different conversations.
    ++created_at;
    auto insert = connection.prepare(
        "INSERT INTO message (id, conversation_id, role, content, status, created_at, error) "
        "VALUES (?1, ?2, 'agent', ?3, ?4, ?5, ?6)").value();
    // Spread over two conversations: the marking is not limited to one.
    const std::string_view conversation = created_at % 2 == 0 ? "c1" : "c2";
    ASSERT_TRUE(insert.bind_all(c.before.id, conversation, c.before.content, c.before.status, created_at,
                                c.before.error));
    ASSERT_TRUE(insert.run());
  }

  // The result counts the rows changed, here m1 and m2. The second call at the end finds nothing
  // unfinished and returns 0.
  EXPECT_EQ(mark_interrupted(connection).value(), 2);

  auto select = connection.prepare("SELECT id, status, content, error FROM message ORDER BY id").value();
  for (const auto& c : cases) {
    ASSERT_TRUE(select.step().value());
    EXPECT_EQ((Row{select.column_text(0).value(), select.column_text(1).value(), select.column_text(2).value(),
                   select.column_optional_text(3).value()}),
              c.after)
        << c.before.id;
  }
  EXPECT_FALSE(select.step().value());
  EXPECT_EQ(mark_interrupted(connection).value(), 0);
}

class MessageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    store = Store::open(scratch.db_path()).value();
    // The lock is held for the whole test, so the tests can call db() right away. The time 1000
    // given to c1 below is the baseline for the activity checks.
    guard.emplace(store->lock().value());
    ASSERT_TRUE(create_conversation(db(), "c1", "T", 1000));
  }
  sqlite::Connection& db() { return guard->connection(); }
  // Reads the first column of the first row, with nullopt for SQL null. This shows whether a
  // column holds null or text such as "[]", a difference that is lost once a message has been read
  // back. The query has to yield a row.
  std::optional<std::string> column(std::string_view sql) {
    auto statement = db().prepare(sql).value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_optional_text(0).value();
  }
  static Message message(std::string id, std::int64_t created_at, std::string role = "user") {
    return Message{.id = std::move(id), .conversation_id = "c1", .role = std::move(role), .content = "text",
                   .status = "complete", .created_at = created_at};
  }

  test_support::StoreScratch scratch;
  std::shared_ptr<Store> store;
  std::optional<Store::Guard> guard;
};

TEST_F(MessageTable, StoresAttachmentsAsJsonOrNullAndMovesTheActivityTime) {
  Message plain = message("m1", 2000);
  // An empty list is stored as null, not as "[]", although the page form writes it as [].
  plain.attachments = {};
  Message with_files = message("m2", 500);  // older than the conversation: the time follows it anyway
  // The quotes in the second path check that the stored JSON is escaped and that reading undoes
  // it.
  with_files.attachments = {{"/tmp/a.png", "image/png"}, {"/tmp/b \"q\".jpg", "image/jpeg"}};
  ASSERT_TRUE(add_message(db(), plain));
  EXPECT_EQ(list_conversations(db()).value()[0].last_activity_at, 2000);
  ASSERT_TRUE(add_message(db(), with_files));
  // The time is set to that of the message last added, not to the highest one: 500 replaces 2000.
  EXPECT_EQ(list_conversations(db()).value()[0].last_activity_at, 500);

  EXPECT_EQ(column("SELECT attachments FROM message WHERE id = 'm1'"), std::nullopt);
  EXPECT_EQ(column("SELECT attachments FROM message WHERE id = 'm2'"),
            R"([{"path":"/tmp/a.png","media_type":"image/png"},{"path":"/tmp/b \"q\".jpg","media_type":"image/jpeg"}])");
  const auto read = conversation_messages(db(), "c1").value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], with_files);  // oldest first
  EXPECT_EQ(read[1], plain);

  // The page form of a local message: error and attachments always, rich keys only when set.
  EXPECT_EQ(base::json::write_text(read[1], base::json::Keys::front_end),
            R"({"id":"m1","conversation_id":"c1","role":"user","content":"text","status":"complete",)"
            R"("created_at":2000,"error":null,"attachments":[]})");
}

TEST_F(MessageTable, DamagedJsonColumnsReadAsNone) {
  struct Case {
    const char* attachments;
    const char* tool_calls;
    std::size_t attachment_count;
    std::size_t tool_call_count;  // 0: none
  };
  // Text that does not parse, or is no array, yields nothing instead of an error. An attachment
  // needs both of its keys, while an unknown one like "extra" is ignored. Tool calls are not
  // checked for shape: the object and the bare 2 in the last case count as two.
  const Case cases[] = {
      {"not json", "not json", 0, 0},
      {R"([{"path":"/a"}])", "[]", 0, 0},                          // an element lacks media_type
      {R"({"path":"/a","media_type":"x"})", R"({"a":1})", 0, 0},  // no arrays
      {R"([{"path":"/a","media_type":"x","extra":1}])", R"([{"name":"grep"},2])", 1, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "m" + std::to_string(++n);
    // The counter doubles as created_at, so the messages come back in the order of the cases.
    ASSERT_TRUE(add_message(db(), message(id, n)));
    // The damaged text has to go in by SQL, since a Message carries its attachments and tool calls
    // as parsed values.
    auto update = db().prepare("UPDATE message SET attachments = ?2, tool_calls = ?3 WHERE id = ?1").value();
    ASSERT_TRUE(update.bind_all(id, std::string_view(c.attachments), std::string_view(c.tool_calls)));
    ASSERT_TRUE(update.run());
  }
  const auto read = conversation_messages(db(), "c1").value();
  ASSERT_EQ(read.size(), std::size(cases));
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].attachments.size(), cases[i].attachment_count) << i;
    // An absent list and an empty one both count as 0 here.
    EXPECT_EQ(read[i].tool_calls ? read[i].tool_calls->size() : 0, cases[i].tool_call_count) << i;
  }
  // This row's column holds "[]". An empty list must not put the key into the page form either.
  EXPECT_EQ(base::json::write_text(read[1], base::json::Keys::front_end).find("toolCalls"), std::string::npos);
}

TEST_F(MessageTable, ColumnOfAnotherTypeFailsTheWholeRead) {
  ASSERT_TRUE(add_message(db(), message("m1", 1)));
  // Unlike damaged JSON, a time that is not a number is an error: 'yesterday' stays text in the
  // INTEGER column, and the sound m1 is not returned either.
  ASSERT_TRUE(db().execute("INSERT INTO message (id, conversation_id, role, content, status, created_at) "
                           "VALUES ('m2', 'c1', 'agent', '', 'complete', 'yesterday')"));
  EXPECT_FALSE(conversation_messages(db(), "c1"));
}

TEST_F(MessageTable, StatusAndRichContentUpdates) {
  // Time 10 puts the reply after u1 at 9, which makes it read[1] below.
  Message reply = message("r1", 10, "agent");
  reply.status = "streaming";
  reply.content = "";
  reply.error = "old";
  ASSERT_TRUE(add_message(db(), message("u1", 9)));
  ASSERT_TRUE(add_message(db(), reply));
  // Only the user's messages count, so r1 from the agent is left out. An unknown conversation
  // gives 0, not an error.
  EXPECT_EQ(user_message_count(db(), "c1").value(), 1);
  EXPECT_EQ(user_message_count(db(), "other").value(), 0);

  ASSERT_TRUE(update_message_status(db(), "r1", "incomplete", "partial answer", std::nullopt));
  // nullopt as content means "leave it": the text "partial answer" from the call before survives,
  // while status and error change.
  ASSERT_TRUE(update_message_status(db(), "r1", "failed", std::nullopt, "network"));
  ASSERT_TRUE(set_message_rich_content(db(), "r1", "pondering", 1500,
                                       std::vector<nlohmann::json>{{{"name", "grep"}, {"id", 1}}}));
  auto read = conversation_messages(db(), "c1").value();
  EXPECT_EQ(read[1].status, "failed");
  EXPECT_EQ(read[1].content, "partial answer");
  EXPECT_EQ(read[1].error, "network");
  EXPECT_EQ(read[1].thinking, "pondering");
  EXPECT_EQ(read[1].thinking_duration_ms, 1500u);
  // The keys come back sorted, id before name, because nlohmann::json orders object keys by
  // default.
  EXPECT_EQ(column("SELECT tool_calls FROM message WHERE id = 'r1'"), R"([{"id":1,"name":"grep"}])");

  // Here nullopt clears the value, unlike the content in update_message_status, and an empty list
  // of tool calls is stored as null.
  ASSERT_TRUE(set_message_rich_content(db(), "r1", std::nullopt, std::nullopt, std::vector<nlohmann::json>{}));
  EXPECT_EQ(column("SELECT tool_calls FROM message WHERE id = 'r1'"), std::nullopt);
  read = conversation_messages(db(), "c1").value();
  EXPECT_EQ(read[1].thinking, std::nullopt);
  EXPECT_EQ(read[1].thinking_duration_ms, std::nullopt);
}

TEST_F(MessageTable, AMessageOfNoConversationIsRefusedBeforeTheUpdate) {
  Message orphan = message("m1", 50);
  orphan.conversation_id = "missing";
  // The foreign key on conversation_id refuses the row, so the whole call fails and c1 stays at
  // 1000.
  EXPECT_FALSE(add_message(db(), orphan));
  EXPECT_EQ(list_conversations(db()).value()[0].last_activity_at, 1000);
}

}  // namespace
}  // namespace app::store
