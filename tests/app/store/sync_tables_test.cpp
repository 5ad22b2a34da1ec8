#include "app/store/sync_tables.h"

#include <gtest/gtest.h>

#include "app/store/store.h"
#include "app/store/store_scratch.h"

namespace app::store {
namespace {

class SyncTables : public ::testing::Test {
 protected:
  void SetUp() override {
    store = Store::open(scratch.db_path()).value();
    guard.emplace(store->lock().value());
  }
  sqlite::Connection& db() { return guard->connection(); }

  test_support::StoreScratch scratch;
  std::shared_ptr<Store> store;
  std::optional<Store::Guard> guard;
};

TEST_F(SyncTables, FoldersAreUniqueByPathAndListedOldestFirst) {
  EXPECT_EQ(add_sync_folder(db(), "f2", "/home/u/b", 20).value(),
            (SyncFolder{.id = "f2", .path = "/home/u/b", .enabled = true, .created_at = 20}));
  ASSERT_TRUE(add_sync_folder(db(), "f1", "/home/u/a", 10));
  const auto again = add_sync_folder(db(), "f3", "/home/u/a", 30);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("UNIQUE"), std::string::npos) << again.error().message;

  ASSERT_TRUE(set_sync_folder_enabled(db(), "f2", false));
  const auto folders = list_sync_folders(db()).value();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].id, "f1");
  EXPECT_FALSE(folders[1].enabled);
  EXPECT_EQ(get_sync_folder(db(), "f2").value(), folders[1]);
  EXPECT_EQ(get_sync_folder(db(), "nope").value(), std::nullopt);

  // Any non-zero value counts as enabled.
  ASSERT_TRUE(db().execute("UPDATE sync_folder SET enabled = 7 WHERE id = 'f2'"));
  EXPECT_TRUE(get_sync_folder(db(), "f2").value()->enabled);
}

TEST_F(SyncTables, OutcomesMoveFilesBetweenTransferredAndFailed) {
  ASSERT_TRUE(add_sync_folder(db(), "f", "/data", 1));
  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{0, 0, 0}));
  EXPECT_EQ(sync_folder_counts(db(), "unknown").value(), (SyncFolderCounts{0, 0, 0}));

  // failed, then sent: counts as sent, no error listed
  ASSERT_TRUE(record_sync_failure(db(), "f", "b.txt", 5, 50, "timeout"));
  ASSERT_TRUE(record_sync_success(db(), "f", "b.txt", 6, 60, 1000));
  // sent, then failed: keeps its time, counts as failed
  ASSERT_TRUE(record_sync_success(db(), "f", "c.txt", 7, 70, 900));
  ASSERT_TRUE(record_sync_failure(db(), "f", "c.txt", 8, 80, "denied"));
  // errors recorded out of path order
  ASSERT_TRUE(record_sync_failure(db(), "f", "a/z.txt", 1, 10, "too big"));

  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{3, 1, 2}));
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "b.txt", .size = 6, .mtime = 60, .last_pushed_at = 1000}));
  EXPECT_EQ(get_sync_file(db(), "f", "c.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "c.txt", .size = 8, .mtime = 80, .last_pushed_at = 900,
                      .last_error = "denied"}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sync_folder_errors(db(), "f").value(), (Pairs{{"a/z.txt", "too big"}, {"c.txt", "denied"}}));

  ASSERT_TRUE(delete_sync_folder(db(), "f"));
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value(), std::nullopt);
  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{0, 0, 0}));
}

TEST_F(SyncTables, AFileOfAnUnknownFolderIsRefused) {
  EXPECT_FALSE(record_sync_success(db(), "ghost", "a", 1, 1, 1));
}

}  // namespace
}  // namespace app::store
