// What a push pass knows of each walked file before it acts: over more files than one
// page of records, every change on either side leaves the file unsettled with its
// record, and only files unchanged on both sides are settled.
#include "app/sync/push_plan.h"

#include <signal.h>

#include <algorithm>
#include <map>
#include <ranges>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/store/store_scratch.h"

namespace app::sync {
namespace {

constexpr int kFiles = 1200;  // more than two pages of records
constexpr std::int64_t kNow = 10'000;

std::string name_of(int k) { return fmt::format("f{:04}", k); }

const LocalState kInSync{.size = 10, .mtime_s = 100, .mtime_ns = 5};
const store::SyncedState kSynced{.size = 10, .mtime_s = 100, .mtime_ns = 5, .remote_size = 10, .remote_mtime = 900};

struct Case {
  const char* what;
  int file;
  bool settled;
  bool has_record;
};

class PushPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = store::Store::open(scratch.db_path()).value();
    std::map<int, store::SyncedState> records;
    for (int k = 0; k < kFiles; ++k) {
      files.push_back({name_of(k), kInSync});
      records[k] = kSynced;
    }
    files[3].state.size = 11;
    files[600].state.mtime_s = 101;
    files[1100].state.mtime_ns = 6;
    records.erase(1170);
    // Listed in another order than the walk's; f1150 is gone from the workspace and
    // f1160 changed there.
    for (int k = kFiles - 1; k >= 0; --k) {
      if (k != 1150) listing.push_back({name_of(k), k == 1160 ? 12 : 10, 900});
    }
    // A path listed twice: its first entry counts.
    listing.push_back({name_of(10), 99, 900});

    ASSERT_TRUE(store->with_connection([&](store::sqlite::Connection& c) -> std::expected<void, store::StoreError> {
      auto transaction = store::sqlite::Transaction::begin(c);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto added = store::add_sync_folder(c, "folder", "/data", 1, "user"); !added) return std::unexpected(added.error());
      for (const auto& [k, state] : records) {
        if (auto put = store::record_synced_state(c, "folder", name_of(k), state, 1); !put) return put;
      }
      // Rows of no walked file: one gone, a refused name, one after every walked path.
      for (const auto* rel : {"e-gone.txt", "f0500\\x", "zz"}) {
        if (auto put = store::record_synced_state(c, "folder", rel, kSynced, 1); !put) return put;
      }
      // An old error on a file unchanged on both sides: still something to record.
      if (auto put = store::record_sync_failure(c, "folder", name_of(1180), 10, 100, "old error"); !put) return put;
      return transaction->commit();
    }));
  }

  test_support::StoreScratch scratch;
  std::shared_ptr<store::Store> store;
  std::vector<LocalFile> files;
  std::vector<RemoteFile> listing;
};

TEST_F(PushPlanTest, OnlyFilesUnchangedOnBothSidesAreSettled) {
  const Case cases[] = {
      {"in sync", 0, true, true},
      {"listed twice", 10, true, true},
      {"in sync, on the last page", 1199, true, true},
      {"size changed here", 3, false, true},
      {"time changed here", 600, false, true},
      {"changed here within the second", 1100, false, true},
      {"gone from the workspace", 1150, false, true},
      {"changed there", 1160, false, true},
      {"no record", 1170, false, false},
      {"an old error", 1180, false, true},
  };
  // As the walk lists them, and in another order.
  for (const bool reversed : {false, true}) {
    auto walked = files;
    if (reversed) std::reverse(walked.begin(), walked.end());
    const auto at = [&](int k) { return reversed ? kFiles - 1 - k : k; };
    PushPlan plan(walked, listing);
    ToolControl tool;
    plan.read_records(*store, "folder", tool, kNow);
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.what, reversed ? ", walked in reverse" : ""));
      EXPECT_EQ(plan.settled(at(c.file)), c.settled);
      if (c.settled) continue;
      const auto record = plan.take_record(at(c.file));
      ASSERT_EQ(record.has_value(), c.has_record);
      if (record) {
        EXPECT_EQ(record->rel_path, name_of(c.file));
      }
      EXPECT_EQ(plan.take_record(at(c.file)), std::nullopt);
    }
    EXPECT_EQ(plan.remote(at(10)), (RemoteFile{name_of(10), 10, 900}));
    EXPECT_EQ(plan.remote(at(1150)), std::nullopt);
    EXPECT_EQ(std::ranges::count_if(cases, [](const Case& c) { return !c.settled; }),
              std::ranges::count_if(std::views::iota(0, kFiles), [&](int k) { return !plan.settled(at(k)); }));
  }
}

TEST_F(PushPlanTest, ARowThatCannotBeReadCostsOnlyItsOwnFileItsRecord) {
  ASSERT_TRUE(store->with_connection([](store::sqlite::Connection& c) {
    return c.execute("UPDATE sync_file SET size = 'ten' WHERE rel_path = 'f0300'");
  }));
  PushPlan plan(files, listing);
  ToolControl tool;
  plan.read_records(*store, "folder", tool, kNow);
  EXPECT_FALSE(plan.settled(300));
  EXPECT_EQ(plan.take_record(300), std::nullopt);
  for (const int k : {0, 299, 301, 1199}) EXPECT_TRUE(plan.settled(k)) << name_of(k);
  for (const int k : {600, 1100}) {
    const auto record = plan.take_record(k);
    EXPECT_EQ(record ? record->rel_path : "no record", name_of(k));
  }
}

TEST_F(PushPlanTest, AStoppedPassReadsNoRecords) {
  PushPlan plan(files, listing);
  ToolControl tool;
  tool.stop(SIGTERM);
  plan.read_records(*store, "folder", tool, kNow);
  for (const int k : {0, 3, 1199}) {
    EXPECT_FALSE(plan.settled(k));
    EXPECT_EQ(plan.take_record(k), std::nullopt);
  }
}

}  // namespace
}  // namespace app::sync
