#include "app/store/messages.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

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
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.id << " " << row.status << " \"" << row.content << "\" " << row.error.value_or("<null>");
  }
};

TEST(StoreMessages, MarkInterruptedFailsOnlyUnfinishedReplies) {
  struct Case {
    Row before;
    Row after;
  };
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
  ASSERT_TRUE(connection.execute(
      "INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 1, 1), ('c2', 'U', 1, 1)"));
  std::int64_t created_at = 0;
  for (const auto& c : cases) {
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

}  // namespace
}  // namespace app::store
