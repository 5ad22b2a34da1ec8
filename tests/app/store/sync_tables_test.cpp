/*
 * Runs the sync table functions on a real store file: folders with their owner and enabled flag,
 * and one row per file with its last transfer, error and conflict note. The fixture opens a fresh
 * store for each test and holds its lock throughout, so the functions are called directly on the
 * connection from db(). Tests write through the record functions and then compare whole rows,
 * counts or lists. A few states are set with plain SQL.
 */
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
    // The guard is an optional because it can be taken only once the store is open; db() is valid
    // from here on.
    guard.emplace(store->lock().value());
  }
  sqlite::Connection& db() { return guard->connection(); }

  // The order of these members matters: they are destroyed in reverse, so the lock is released
  // before the store goes, and the folder is deleted last.
  test_support::StoreScratch scratch;
  std::shared_ptr<Store> store;
  std::optional<Store::Guard> guard;
};

TEST_F(SyncTables, FoldersAreUniqueByPathAndListedOldestFirst) {
  EXPECT_EQ(add_sync_folder(db(), "f2", "/home/u/b", 20, "u1").value(),
            (SyncFolder{.id = "f2", .path = "/home/u/b", .enabled = true, .created_at = 20, .owner = "u1"}));
  // Added second but with the earlier time, 10 against 20, so the listing below has to sort by
  // creation time and not by insertion.
  ASSERT_TRUE(add_sync_folder(db(), "f1", "/home/u/a", 10, "u1"));
  // The id and owner are new and the path alone repeats, which is enough to be refused.
  const auto again = add_sync_folder(db(), "f3", "/home/u/a", 30, "u2");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("UNIQUE"), std::string::npos) << again.error().message;

  ASSERT_TRUE(set_sync_folder_enabled(db(), "f2", false));
  const auto folders = list_sync_folders(db()).value();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].id, "f1");
  EXPECT_FALSE(folders[1].enabled);
  EXPECT_EQ(get_sync_folder(db(), "f2").value(), folders[1]);
  // An unknown id is a successful read with no value, not an error.
  EXPECT_EQ(get_sync_folder(db(), "nope").value(), std::nullopt);

  // Any non-zero value counts as enabled.
  ASSERT_TRUE(db().execute("UPDATE sync_folder SET enabled = 7 WHERE id = 'f2'"));
  EXPECT_TRUE(get_sync_folder(db(), "f2").value()->enabled);
}

TEST_F(SyncTables, OnlyAFolderWithoutAnOwnerCanBeClaimed) {
  ASSERT_TRUE(add_sync_folder(db(), "mine", "/a", 1, "u1"));
  // add_sync_folder is given an owner, so the row without one is inserted by hand.
  ASSERT_TRUE(db().execute("INSERT INTO sync_folder (id, path, enabled, created_at) VALUES ('old', '/b', 1, 2)"));
  // Claiming an owned folder succeeds and changes nothing, so a caller has to read the row back to
  // learn who owns it.
  ASSERT_TRUE(claim_sync_folder(db(), "mine", "u2"));
  ASSERT_TRUE(claim_sync_folder(db(), "old", "u2"));
  EXPECT_EQ(get_sync_folder(db(), "mine").value()->owner, "u1");
  EXPECT_EQ(get_sync_folder(db(), "old").value()->owner, "u2");
}

TEST_F(SyncTables, AFailureKeepsTheStateOfTheLastTransfer) {
  ASSERT_TRUE(add_sync_folder(db(), "f", "/data", 1, "u"));
  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{0, 0, 0}));
  EXPECT_EQ(sync_folder_counts(db(), "unknown").value(), (SyncFolderCounts{0, 0, 0}));

  // failed, then sent: counts as sent, no error listed
  ASSERT_TRUE(record_sync_failure(db(), "f", "b.txt", 5, 50, "timeout"));
  // A file that was never transferred takes its size and time from the failed attempt and has no
  // push time.
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "b.txt", .size = 5, .mtime = 50, .last_error = "timeout"}));
  const SyncedState b{.size = 6, .mtime_s = 60, .mtime_ns = 7, .remote_size = 6, .remote_mtime = std::nullopt};
  ASSERT_TRUE(record_synced_state(db(), "f", "b.txt", b, 1000));
  // sent, then failed: what both sides held at the transfer stays, beside the error
  const SyncedState c{.size = 7, .mtime_s = 70, .mtime_ns = 0, .remote_size = 7, .remote_mtime = 71};
  ASSERT_TRUE(record_synced_state(db(), "f", "c.txt", c, 900));
  // The failed attempt saw size 8 and time 80, but the row keeps 7 and 70 from the transfer, as
  // the comparison further down shows. Overwriting them would lose what the two sides last agreed
  // on.
  ASSERT_TRUE(record_sync_failure(db(), "f", "c.txt", 8, 80, "denied"));
  // errors recorded out of path order
  ASSERT_TRUE(record_sync_failure(db(), "f", "a/z.txt", 1, 10, "too big"));
  // both copies kept: counts as failed until the file is transferred again
  ASSERT_TRUE(record_synced_state(db(), "f", "d.txt", c, 901, "kept both"));

  // Four rows in all: b.txt counts as sent, while c.txt, a/z.txt and d.txt count as failed.
  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{4, 1, 3}));
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "b.txt", .size = 6, .mtime = 60, .last_pushed_at = 1000,
                      .mtime_ns = 7, .remote_size = 6}));
  EXPECT_EQ(get_sync_file(db(), "f", "c.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "c.txt", .size = 7, .mtime = 70, .last_pushed_at = 900,
                      .last_error = "denied", .mtime_ns = 0, .remote_size = 7, .remote_mtime = 71}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The list is sorted by path and mixes failure texts with conflict notes: "kept both" was
  // recorded along with a transfer, not as a failure.
  EXPECT_EQ(sync_folder_errors(db(), "f").value(),
            (Pairs{{"a/z.txt", "too big"}, {"c.txt", "denied"}, {"d.txt", "kept both"}}));

  // The workspace's time of a pushed file arrives with a later listing.
  ASSERT_TRUE(record_remote_mtime(db(), "f", "b.txt", 1001));
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value()->remote_mtime, 1001);
  // A transfer recorded without a note clears the earlier conflict.
  ASSERT_TRUE(record_synced_state(db(), "f", "d.txt", c, 902));
  EXPECT_EQ(get_sync_file(db(), "f", "d.txt").value()->conflict, std::nullopt);

  ASSERT_TRUE(delete_sync_folder(db(), "f"));
  // Deleting the folder takes its file rows along.
  EXPECT_EQ(get_sync_file(db(), "f", "b.txt").value(), std::nullopt);
  EXPECT_EQ(sync_folder_counts(db(), "f").value(), (SyncFolderCounts{0, 0, 0}));
}

TEST_F(SyncTables, APushDigestStaysUntilTheWorkspacesCopyIsConfirmed) {
  ASSERT_TRUE(add_sync_folder(db(), "f", "/data", 1, "u"));
  // The workspace's time is left unset, since it is not known at the time of the push; the digest
  // is stored in the meantime.
  const SyncedState pushed{.size = 3, .mtime_s = 30, .remote_size = 3, .pushed_sha256 = "abc"};
  ASSERT_TRUE(record_synced_state(db(), "f", "a.txt", pushed, 100, "kept both"));
  // A later failure must not drop the digest or fill in a remote time, or the unconfirmed push
  // could no longer be recognised.
  ASSERT_TRUE(record_sync_failure(db(), "f", "a.txt", 3, 30, "download failed"));
  EXPECT_EQ(get_sync_file(db(), "f", "a.txt").value()->pushed_sha256, "abc");
  EXPECT_EQ(get_sync_file(db(), "f", "a.txt").value()->remote_mtime, std::nullopt);

  // Confirmed: the listed time, no digest and no error; the conflict note stays.
  ASSERT_TRUE(record_push_confirmed(db(), "f", "a.txt", 31));
  EXPECT_EQ(get_sync_file(db(), "f", "a.txt").value(),
            (SyncFile{.folder_id = "f", .rel_path = "a.txt", .size = 3, .mtime = 30, .last_pushed_at = 100,
                      .mtime_ns = 0, .remote_size = 3, .remote_mtime = 31, .conflict = "kept both"}));
}

TEST_F(SyncTables, RefusedNamesAreTheRowsWithABackslash) {
  ASSERT_TRUE(add_sync_folder(db(), "f", "/data", 1, "u"));
  ASSERT_TRUE(add_sync_folder(db(), "g", "/other", 2, "u"));
  // Each doubled backslash is a single one in the name, so "d/c\\xe9" holds a backslash followed
  // by the letters xe9, not the byte itself. plain.txt has the same error text and still must not
  // be listed, which shows that the name decides.
  for (const auto& [folder, rel] : {std::pair{"f", "a\\b.txt"}, {"f", "d/c\\xe9"}, {"f", "plain.txt"}, {"g", "x\\y"}}) {
    ASSERT_TRUE(record_sync_failure(db(), folder, rel, 1, 1, "not synced"));
  }
  EXPECT_EQ(refused_sync_paths(db(), "f").value(), (std::vector<std::string>{"a\\b.txt", "d/c\\xe9"}));
  ASSERT_TRUE(delete_sync_file(db(), "f", "a\\b.txt"));
  EXPECT_EQ(refused_sync_paths(db(), "f").value(), (std::vector<std::string>{"d/c\\xe9"}));
  EXPECT_EQ(refused_sync_paths(db(), "g").value(), (std::vector<std::string>{"x\\y"}));
}

TEST_F(SyncTables, AFoldersRowsAreReadAPageAtATimeInByteOrder) {
  ASSERT_TRUE(add_sync_folder(db(), "f", "/data", 1, "u"));
  ASSERT_TRUE(add_sync_folder(db(), "g", "/other", 2, "u"));
  // "." < "/" < "0" < "B" < "a" < the first byte of "é"
  for (const auto* rel : {"b.txt", "\xc3\xa9.txt", "a/z.txt", "a0", "a.txt", "B"}) {
    ASSERT_TRUE(record_sync_failure(db(), "f", rel, 1, 1, "x"));
  }
  // The same path in another folder must not turn up in the pages of f.
  ASSERT_TRUE(record_sync_failure(db(), "g", "a.txt", 1, 1, "x"));
  // Reads one page: the rows whose path sorts strictly after the given one, up to the limit.
  // Passing the last path of a page as the next start walks through the folder without repeats.
  const auto paths = [&](std::string_view after, std::int64_t limit) {
    std::vector<std::string> found;
    const auto rows = sync_files_after(db(), "f", after, limit).value();
    for (const auto& row : rows) {
      EXPECT_EQ(row.folder_id, "f");
      found.push_back(row.rel_path);
    }
    return found;
  };
  using Paths = std::vector<std::string>;
  // Of the six rows the first four fill the page; continuing after "a0" gives the remaining two,
  // and continuing after the last path gives an empty page.
  EXPECT_EQ(paths("", 4), (Paths{"B", "a.txt", "a/z.txt", "a0"}));
  EXPECT_EQ(paths("a0", 4), (Paths{"b.txt", "\xc3\xa9.txt"}));
  EXPECT_EQ(paths("a.txt", 1), (Paths{"a/z.txt"}));
  EXPECT_EQ(paths("\xc3\xa9.txt", 4), Paths{});
  EXPECT_EQ(sync_files_after(db(), "f", "", 1).value().front(),
            (SyncFile{.folder_id = "f", .rel_path = "B", .size = 1, .mtime = 1, .last_error = "x"}));
}

TEST_F(SyncTables, AFileOfAnUnknownFolderIsRefused) {
  // Neither function creates the missing folder row; both fail.
  EXPECT_FALSE(record_synced_state(db(), "ghost", "a", SyncedState{}, 1));
  EXPECT_FALSE(record_sync_failure(db(), "ghost", "a", 1, 1, "x"));
}

}  // namespace
}  // namespace app::store
