/*
 * Checks how conversations are titled, created, renamed, listed and deleted, against a real
 * database file. The title cases are pure string work and need no store; the other tests share a
 * fixture that opens one, and each of them takes the lock into guard before its first use of db().
 * Rows normally go in through the public functions, while raw SQL sets up states those calls do
 * not produce here, such as a deleted_at mark or a time that is not a number.
 */
#include "app/store/conversations.h"

#include <string>

#include <gtest/gtest.h>

#include "app/store/messages.h"
#include "app/store/store.h"
#include "app/store/store_scratch.h"

namespace app::store {
namespace {

TEST(TitleFromText, TakesTheFirstLineWithTextCutToFortyCharacters) {
  const std::string forty(40, 'a');
  std::string cyrillic_41;
  // Forty of these characters take 80 bytes, so a cut that counted bytes would keep only twenty
  // and miss the expected substr(0, 80).
  for (int i = 0; i < 41; ++i) cyrillic_41 += "\xD0\x96";  // one two-byte character each
  struct Case {
    std::string text;
    std::string title;
  };
  const Case cases[] = {
      {"\n   \t\r\n  two words \nlater line", "two words"},
      {forty + "b", forty + "\u2026"},
      {forty, forty},
      {"  \t \r\n \u00a0\u2003", ""},  // blanks only, also Unicode ones
      {"", ""},
      {cyrillic_41, cyrillic_41.substr(0, 80) + "\u2026"},
      {"single", "single"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_text(c.text), c.title) << c.text;
}

class ConversationTable : public ::testing::Test {
 protected:
  void SetUp() override { store = Store::open(scratch.db_path()).value(); }
  // Needs a lock in guard: until a test has filled the optional, dereferencing it is undefined.
  sqlite::Connection& db() { return guard->connection(); }

  // Destruction runs from the bottom up: the lock goes first, then the store, then the scratch
  // that supplied the file's path.
  test_support::StoreScratch scratch;
  std::shared_ptr<Store> store;
  std::optional<Store::Guard> guard;
};

TEST_F(ConversationTable, CreateKeepsAnExistingRowAndListsByActivity) {
  guard.emplace(store->lock().value());
  const auto first = create_conversation(db(), "c1", "First", 100).value();
  EXPECT_EQ(first, (Conversation{.id = "c1", .title = "First", .created_at = 100, .last_activity_at = 100}));
  // A taken id returns the stored row unchanged; the title "Second" and the time 999 are dropped.
  EXPECT_EQ(create_conversation(db(), "c1", "Second", 999).value(), first);

  ASSERT_TRUE(create_conversation(db(), "c2", "Newer", 200));
  ASSERT_TRUE(create_conversation(db(), "gone", "Deleted elsewhere", 300));
  // With time 300 this row would head the list if marked rows were not left out.
  ASSERT_TRUE(db().execute("UPDATE conversation SET deleted_at = 1 WHERE id = 'gone'"));
  ASSERT_TRUE(rename_conversation(db(), "c1", "Renamed"));
  // Renaming an id without a row still counts as success, as deleting one does in the next test.
  ASSERT_TRUE(rename_conversation(db(), "nobody", "x"));

  const auto listed = list_conversations(db()).value();
  ASSERT_EQ(listed.size(), 2u);
  // Latest activity first: 200 before 100. The rename did not count as activity.
  EXPECT_EQ(listed[0].id, "c2");
  EXPECT_EQ(listed[1].title, "Renamed");
  // A local conversation's page form: never pinned, pinned_at written as null, no metadata.
  EXPECT_EQ(base::json::write_text(listed[1], base::json::Keys::front_end),
            R"({"id":"c1","title":"Renamed","created_at":100,"last_activity_at":100,"is_pinned":false,"pinned_at":null})");
}

TEST_F(ConversationTable, DeleteTakesTheMessagesAlong) {
  guard.emplace(store->lock().value());
  ASSERT_TRUE(create_conversation(db(), "c1", "T", 1));
  ASSERT_TRUE(add_message(db(), Message{.id = "m1", .conversation_id = "c1", .role = "user", .content = "hi",
                                        .status = "complete", .created_at = 5}));
  ASSERT_TRUE(delete_conversation(db(), "unknown"));
  ASSERT_TRUE(delete_conversation(db(), "c1"));
  EXPECT_TRUE(list_conversations(db()).value().empty());
  // A conversation that is gone reads as an empty list, not as an error.
  EXPECT_TRUE(conversation_messages(db(), "c1").value().empty());
}

TEST_F(ConversationTable, ARowOfAnotherTypeFailsTheList) {
  guard.emplace(store->lock().value());
  // The INTEGER column cannot convert 'x' and keeps it as text. The row for c1 is sound, yet the
  // list fails as a whole.
  ASSERT_TRUE(db().execute(
      "INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 1, 1), ('c2', 'U', 'x', 2)"));
  const auto listed = list_conversations(db());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, StoreError::Kind::invalid);
  EXPECT_NE(listed.error().message.find("created_at"), std::string::npos) << listed.error().message;
}

}  // namespace
}  // namespace app::store
