// The folder sync manager and its folder tasks: a watch stood in by a fake, the passes
// through the real tool against the stand-in's workspace.
#include "app/sync/sync_manager.h"

#include <map>
#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/async_runtime.h"
#include "app/session/session_row.h"
#include "app/sync/sync_fixture.h"
#include "base/time.h"
#include "devservice/test_jwt.h"

namespace app::sync {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Stands in for inotify: the test fires changes; watches of a folder whose path holds
// `refuse` fail as the system's watch limit does.
struct FakeWatches {
  std::mutex mutex;
  std::map<int, watch::WatchHandler> handlers;  // of the watchers alive
  int made = 0;
  std::string refuse;
  bool cannot_create = false;

  void change() {
    std::lock_guard lock(mutex);
    for (auto& [id, handler] : handlers) handler({watch::WatchEvent::Kind::modify, "x"});
  }
};

class FakeWatcher final : public watch::FileWatcher {
 public:
  FakeWatcher(FakeWatches& watches, watch::WatchHandler handler) : watches_(watches) {
    std::lock_guard lock(watches_.mutex);
    id_ = ++watches_.made;
    watches_.handlers.emplace(id_, std::move(handler));
  }
  ~FakeWatcher() override {
    std::lock_guard lock(watches_.mutex);
    watches_.handlers.erase(id_);
  }
  std::expected<void, std::string> watch(const std::filesystem::path& folder) override {
    std::lock_guard lock(watches_.mutex);
    if (!watches_.refuse.empty() && folder.string().find(watches_.refuse) != std::string::npos) {
      return std::unexpected(std::string("the system's limit on watched folders is reached"));
    }
    return {};
  }

 private:
  FakeWatches& watches_;
  int id_ = 0;
};

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { sign_in("user-1"); }
  void TearDown() override {
    if (manager) manager->stop_all();
    runtime.shutdown();
  }

  void sign_in(const std::string& user) {
    const auto token = devservice::mint_access_token(user, "c1", base::time::now_s() + 3600);
    ASSERT_TRUE(sync.store().with_connection([&](store::sqlite::Connection& connection) {
      return session::row::set(connection, {.access_token = token, .expires_at = base::time::now_s() + 3600}, 1);
    }));
  }

  void make(SyncTimings timings = {.quiet = 300ms, .pull_every = 60s}, bool real_watcher = false) {
    manager = std::make_shared<SyncManager>(SyncManager::Services{
        .store = sync.shared_store(),
        .staging_root = sync.scratch() / "staging-root",
        .send = [this](const SyncProgress& progress) {
          std::lock_guard lock(sent_mutex);
          sent.push_back(progress);
        },
        .spawn = [this](std::move_only_function<void()> task) { runtime.spawn_long_lived(std::move(task)); },
        .resolve_tool = [this] { return std::optional(sync.tool()); },
        .make_watcher = [this, real_watcher](watch::WatchHandler handler)
            -> std::expected<std::unique_ptr<watch::FileWatcher>, std::string> {
          if (real_watcher) return watch::make_file_watcher(std::move(handler));
          if (watches.cannot_create) return std::unexpected(std::string("Too many open files"));
          return std::make_unique<FakeWatcher>(watches, std::move(handler));
        },
        .timings = timings,
    });
  }

  std::vector<SyncProgress> events() {
    std::lock_guard lock(sent_mutex);
    return sent;
  }
  std::size_t count(Phase phase) {
    std::size_t n = 0;
    for (const auto& progress : events()) n += progress.phase == phase ? 1 : 0;
    return n;
  }
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // The first push and pull pass of a started folder are over.
  void wait_started() { ASSERT_TRUE(eventually([&] { return count(Phase::idle) + count(Phase::error) >= 2; })); }

  test_support::SyncFixture sync;
  commands::AsyncRuntime runtime{commands::AsyncRuntime::Threads{2, 1}};
  FakeWatches watches;
  std::shared_ptr<SyncManager> manager;
  std::mutex sent_mutex;
  std::vector<SyncProgress> sent;
};

TEST_F(SyncManagerTest, ABurstOfChangesGivesOnePushPassAfterTheQuietPeriod) {
  make();
  manager->resume_enabled();
  manager->start_folder(sync.folder_id(), sync.folder());  // already running: no second task
  wait_started();
  ASSERT_EQ(count(Phase::scanning), 1u);
  sync.write("burst.txt", "x");
  for (int i = 0; i < 5; ++i) {
    watches.change();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(eventually([&] { return sync.workspace().get("burst.txt").has_value(); }));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(count(Phase::scanning), 2u);
  EXPECT_EQ(watches.made, 1);
}

TEST_F(SyncManagerTest, StoppingSendsIdleAlsoForAnUnknownFolder) {
  make();
  manager->stop_folder("ghost");
  const auto all = events();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (SyncProgress{.folder_id = "ghost", .phase = Phase::idle}));
}

TEST_F(SyncManagerTest, AWatchThatCannotBeMadeIsReportedOnceAndTheFolderStaysRunning) {
  watches.cannot_create = true;
  make();
  manager->start_folder(sync.folder_id(), sync.folder());
  ASSERT_TRUE(eventually([&] { return count(Phase::error) == 1; }));
  EXPECT_THAT(events().back().error.value_or(""), HasSubstr("Too many open files"));
  EXPECT_TRUE(manager->is_running(sync.folder_id()));
}

TEST_F(SyncManagerTest, TheWatchLimitShowsAsAnErrorAndTheFolderIsStillSyncedOnTheTimer) {
  watches.refuse = "deep";
  sync.write("deep/first.txt", "seen by the first walk");
  make({.quiet = 300ms, .pull_every = 300ms});
  manager->start_folder(sync.folder_id(), sync.folder());
  wait_started();
  const auto last = events().back();
  EXPECT_EQ(last.phase, Phase::error);
  EXPECT_THAT(last.error.value_or(""), HasSubstr("limit on watched folders"));
  EXPECT_THAT(manager->problem(sync.folder_id()).value_or(""), HasSubstr("deep"));
  // No notification comes from the unwatched folder; the timer finds the change.
  sync.write("deep/later.txt", "found without a notification");
  EXPECT_TRUE(eventually([&] { return sync.workspace().get("deep/later.txt").has_value(); }));
}

// A folder made in the synced folder is watched as soon as it appears: a file written
// into it while the pass its creation brought is still busy (after that pass walked the
// folder) is reported and goes up after the usual quiet period, with no other change.
TEST_F(SyncManagerTest, AFileWrittenIntoAFolderMadeMomentsBeforeGoesUpWithoutAnotherChange) {
  make({.quiet = 300ms, .pull_every = 600s}, /*real_watcher=*/true);
  manager->start_folder(sync.folder_id(), sync.folder());
  wait_started();
  sync.hold_pushes(true);
  sync.write("slow.txt", "held while it goes up");
  std::filesystem::create_directory(sync.folder() / "new");
  ASSERT_TRUE(sync.wait_push_held()) << "no push pass came";
  // The pass has walked the folder: "new" was empty then.
  sync.write("new/file.txt", "written into the new folder");
  sync.hold_pushes(false);
  EXPECT_TRUE(eventually([&] { return sync.workspace().get("new/file.txt").has_value(); }));
  EXPECT_EQ(sync.workspace().get("slow.txt")->bytes, "held while it goes up");
}

TEST_F(SyncManagerTest, AFolderSyncsOnlyForTheUserWhoAddedIt) {
  make();
  manager->resume_enabled();
  wait_started();
  ASSERT_TRUE(manager->is_running(sync.folder_id()));

  // Another account signs in: the folder stops and does not resume for it.
  sign_in("user-2");
  manager->follow_account();
  EXPECT_FALSE(manager->is_running(sync.folder_id()));
  manager->resume_enabled();
  EXPECT_FALSE(manager->is_running(sync.folder_id()));

  // Back to its user: it resumes.
  sign_in("user-1");
  manager->follow_account();
  EXPECT_TRUE(manager->is_running(sync.folder_id()));
  ASSERT_TRUE(eventually([&] { return count(Phase::scanning) >= 2; }));

  // A switch nobody announced: the task's next pass finds the folder is not this user's,
  // ends without pushing, and the folder no longer counts as running.
  sign_in("user-2");
  sync.write("private.txt", "user-1's");
  watches.change();
  EXPECT_TRUE(eventually([&] { return !manager->is_running(sync.folder_id()); }));
  EXPECT_FALSE(sync.workspace().get("private.txt").has_value());
}

}  // namespace
}  // namespace app::sync
