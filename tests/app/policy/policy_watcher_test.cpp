// The policy watcher on a real folder with a short quiet period: bursts give one call,
// separate changes one each, other entries none.
#include "app/policy/policy_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/settings/scratch.h"

namespace app::policy {
namespace {

using namespace std::chrono_literals;
// Long enough that a loaded machine never spreads one burst's writes over two periods.
constexpr auto kQuiet = 300ms;

class PolicyWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    watcher_ = spawn_watcher(dir_, [this] {
      std::lock_guard lock(mutex_);
      ++calls_;
      called_.notify_all();
    }, kQuiet);
    ASSERT_NE(watcher_, nullptr);
  }
  // The number of calls once `expected` arrived or a generous wait passed, then a
  // further quiet period to catch any extra one.
  int calls_after(int expected) {
    std::unique_lock lock(mutex_);
    called_.wait_for(lock, 3s, [&] { return calls_ >= expected; });
    called_.wait_for(lock, kQuiet * 4, [&] { return calls_ > expected; });
    return calls_;
  }
  void save(const std::string& name, const std::string& text = "allow: []\n") const {
    std::ofstream(dir_ / name, std::ios::trunc) << text;
  }

  test_support::TempFolder root_;
  std::filesystem::path dir_ = root_.path() / "made" / "kestrelon";
  std::mutex mutex_;
  std::condition_variable called_;
  int calls_ = 0;
  std::unique_ptr<PolicyWatcher> watcher_;
};

TEST_F(PolicyWatcherTest, ABurstIsOneCallAndSeparateChangesAreOneEach) {
  EXPECT_TRUE(std::filesystem::is_directory(dir_)) << "a missing folder is made";
  for (int i = 0; i < 3; ++i) save("exec-policy.toml");
  EXPECT_EQ(calls_after(1), 1);
  save("file-policy.toml");
  EXPECT_EQ(calls_after(2), 2);
  save("mcp-servers.toml");
  std::filesystem::remove(dir_ / "mcp-servers.toml");
  EXPECT_EQ(calls_after(3), 3);
}

TEST_F(PolicyWatcherTest, OtherEntriesDoNotCount) {
  save("exec-policy.toml.bak");
  std::filesystem::create_directories(dir_ / "sub");
  save("sub/exec-policy.toml");
  EXPECT_EQ(calls_after(0), 0);
}

TEST(PolicyWatcherSetUp, AFolderThatCannotBeMadeDisablesIt) {
  test_support::TempFolder root;
  const auto blocker = root.write("file", "x");
  bool called = false;
  EXPECT_EQ(spawn_watcher(blocker / "kestrelon", [&] { called = true; }), nullptr);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace app::policy
