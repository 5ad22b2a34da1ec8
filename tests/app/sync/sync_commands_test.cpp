// The sync commands through the command table on the headless platform, with the manager
// start-up makes.
#include "app/sync/sync_commands.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands/dispatcher.h"
#include "app/log_capture.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/settings/scratch.h"
#include "app/setup_hook.h"
#include "app/store/sync_tables.h"
#include "base/time.h"
#include "devservice/test_jwt.h"
#include "platform/headless/harness.h"

namespace app::sync {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Puts a whole headless app together: a store in a scratch folder, the command dispatcher with its
// runtime, one window labelled "main", and folder sync started on top. Tests call commands by name
// through call() or ok() and read the events the window received through progress(). They go to
// the store directly just to sign a user in or to seed rows.
class SyncCommands : public ::testing::Test {
 protected:
  // The environment variables are set in the initialiser list, after the scratch folder exists and
  // before the body opens the store and starts the app, so whatever reads them from then on gets
  // the scratch paths.
  SyncCommands()
      : data_home_("XDG_DATA_HOME", scratch_.path().string()),
        state_root_("KRCHATROOM_HOME", (scratch_.path() / "state").string()) {
    test_support::LogCapture::instance();
    store_ = open_app_store(scratch_.path() / "data").value();
    platform::Builder builder;
    builder.plugin(platform::Plugin::dialog);
    builder.manage<AppState>(store_);
    builder.manage<session::SessionServices>(session::SessionServices{runtime_, {}});
    builder.on_command(commands::Dispatcher(commands::app_commands(), runtime_));
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests";
    config.windows = {platform::WindowRecord{.label = "main"}};
    harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
    harness_->start();
    start_folder_sync(harness_->app());
  }
  ~SyncCommands() override {
    // Sync is stopped before the runtime it was started alongside is shut down.
    stop_folder_sync(harness_->app());
    runtime_->shutdown();
  }

  // Writes the session row directly, with a token good for one hour (3600 s), so no login takes
  // place. Calling it again replaces the user, which is how tests switch between owners.
  void sign_in(const std::string& user) {
    const auto token = devservice::mint_access_token(user, "c1", base::time::now_s() + 3600);
    ASSERT_TRUE(store_->with_connection([&](store::sqlite::Connection& connection) {
      return session::row::set(connection, {.access_token = token, .expires_at = base::time::now_s() + 3600}, 1);
    }));
  }

  // "ok:<json>" or "err:<json>".
  std::string call(std::string name, platform::Json args = platform::Json::object()) {
    // There are two layers of result: the outer one fails when no answer arrives, with a limit of
    // 20 seconds, and the inner one is the command's own value or error.
    auto answer = harness_->call("main", std::move(name), std::move(args), std::chrono::seconds(20));
    if (!answer) return "no answer: " + answer.error().message;
    return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
  }
  platform::Json ok(std::string name, platform::Json args = platform::Json::object()) {
    const auto answered = call(std::move(name), std::move(args));
    EXPECT_THAT(answered, StartsWith("ok:"));
    // Skips the three characters of "ok:". After an error the test goes on with a null value, the
    // failure having been recorded above.
    return answered.starts_with("ok:") ? platform::Json::parse(answered.substr(3)) : platform::Json();
  }
  // Lets pending work finish first, so that events already on their way reach the window. The
  // result holds all progress events since the app started, which is why callers look at the last
  // one.
  std::vector<platform::Json> progress() {
    harness_->run_until_idle();
    std::vector<platform::Json> found;
    for (const auto& message : harness_->window("main")->messages) {
      if (const auto* event = std::get_if<platform::PageEvent>(&message); event && event->event == "sync:progress") {
        found.push_back(event->payload);
      }
    }
    return found;
  }

  // Declared first so that it is destroyed last, after the store and the app that use files inside
  // it.
  test_support::TempFolder scratch_;
  test_support::ScopedEnv data_home_;
  test_support::ScopedEnv state_root_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<commands::AsyncRuntime> runtime_ =
      std::make_shared<commands::AsyncRuntime>(commands::AsyncRuntime::Threads{2, 2});
  std::unique_ptr<platform::headless::Harness> harness_;
};

TEST_F(SyncCommands, AddingRefusesWhatIsNoFolderAndNeedsASignedInUser) {
  const auto folder = scratch_.path() / "mine";
  std::filesystem::create_directories(folder);
  const auto file = scratch_.write("plain.txt", "x");
  // Nobody is signed in yet, and the first two calls still report the path, so the path is checked
  // before the user.
  EXPECT_EQ(call("sync_add_folder", {{"path", (scratch_.path() / "missing").string()}}),
            R"(err:{"kind":"parse","detail":"No such file or directory"})");
  EXPECT_EQ(call("sync_add_folder", {{"path", file.string()}}), R"(err:{"kind":"parse","detail":"not a directory"})");
  EXPECT_EQ(call("sync_add_folder", {{"path", folder.string()}}),
            R"(err:{"kind":"parse","detail":"sign in before adding a folder"})");

  sign_in("user-1");
  const auto view = ok("sync_add_folder", {{"path", folder.string()}});
  EXPECT_EQ(view["path"], folder.string());
  EXPECT_EQ(view["enabled"], true);
  // The answer to adding shows the folder as not running, while the listing further down shows it
  // running.
  EXPECT_EQ(view["running"], false);
  EXPECT_EQ(view["total"], 0);
  EXPECT_EQ(view["errors"], platform::Json::array());
  // The refusal comes from the table's unique path, and SQLite's message is passed on to the
  // caller.
  EXPECT_THAT(call("sync_add_folder", {{"path", folder.string()}}), HasSubstr("UNIQUE constraint failed"));
  const auto listed = ok("sync_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["running"], true);
}

TEST_F(SyncCommands, PauseResumeRemoveAndListStayWithTheFolderOwner) {
  sign_in("user-1");
  const auto folder = scratch_.path() / "mine";
  std::filesystem::create_directories(folder);
  const std::string id = ok("sync_add_folder", {{"path", folder.string()}})["id"];

  EXPECT_EQ(call("sync_set_enabled", {{"id", id}, {"enabled", false}}), "ok:null");
  auto listed = ok("sync_list");
  EXPECT_EQ(listed[0]["enabled"], false);
  EXPECT_EQ(listed[0]["running"], false);
  // Pausing reports an idle phase for the folder, so the page can update without asking for the
  // list.
  const auto sent = progress();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["phase"], "idle");
  EXPECT_EQ(sent.back()["folder_id"], id);
  // An id that matches no folder is answered like any other, and an event carrying that id is
  // still sent.
  EXPECT_EQ(call("sync_set_enabled", {{"id", "unknown"}, {"enabled", false}}), "ok:null");
  EXPECT_EQ(progress().back()["folder_id"], "unknown");

  // Another user sees none of it and cannot change it.
  sign_in("user-2");
  EXPECT_EQ(ok("sync_list"), platform::Json::array());
  // Both calls answer null as if they had worked, so the proof that nothing changed is in the
  // owner's list afterwards: the folder is still there and still paused.
  EXPECT_EQ(call("sync_set_enabled", {{"id", id}, {"enabled", true}}), "ok:null");
  EXPECT_EQ(call("sync_remove_folder", {{"id", id}}), "ok:null");
  sign_in("user-1");
  listed = ok("sync_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["enabled"], false);

  EXPECT_EQ(call("sync_set_enabled", {{"id", id}, {"enabled", true}}), "ok:null");
  EXPECT_EQ(ok("sync_list")[0]["running"], true);
  EXPECT_EQ(call("sync_remove_folder", {{"id", id}}), "ok:null");
  EXPECT_EQ(ok("sync_list"), platform::Json::array());
  // Removing ends the syncing of the folder; the directory on disk stays.
  EXPECT_TRUE(std::filesystem::exists(folder));
}

TEST_F(SyncCommands, TheListShowsTheFirstFiftyFailedFilesAndCountsThemAll) {
  sign_in("user-1");
  // Seeds the rows directly, as producing 60 real failures through the commands would need actual
  // transfers.
  ASSERT_TRUE(store_->with_connection([&](store::sqlite::Connection& connection) -> std::expected<void, store::StoreError> {
    if (auto added = store::add_sync_folder(connection, "f", "/nowhere", 1, "user-1"); !added) {
      return std::unexpected(added.error());
    }
    (void)store::set_sync_folder_enabled(connection, "f", false);
    // Counts down from e59 to e00, so the insertion order is the reverse of the path order and
    // "e00" coming first below shows that the list is sorted.
    for (int i = 0; i < 60; ++i) {
      if (auto failed = store::record_sync_failure(connection, "f", fmt::format("e{:02}", 59 - i), 1, 1, "bad"); !failed) {
        return failed;
      }
    }
    return {};
  }));
  const auto listed = ok("sync_list");
  ASSERT_EQ(listed.size(), 1u);
  // The count covers all 60 failures, while the list ends after 50, from e00 to e49.
  EXPECT_EQ(listed[0]["errored"], 60);
  ASSERT_EQ(listed[0]["errors"].size(), 50u);
  EXPECT_EQ(listed[0]["errors"][0], (platform::Json{{"rel_path", "e00"}, {"error", "bad"}}));
  EXPECT_EQ(listed[0]["errors"][49]["rel_path"], "e49");
}

TEST_F(SyncCommands, PickingAFolderAnswersItsPathOrNull) {
  // The answer has to be queued before the call, because no user is there to close the dialog. The
  // second answer, without a value, stands for a cancelled dialog and gives null.
  harness_->answer_next_dialog(std::vector<std::filesystem::path>{"/home/u/projects"});
  EXPECT_EQ(call("sync_pick_folder"), R"(ok:"/home/u/projects")");
  harness_->answer_next_dialog(std::nullopt);
  EXPECT_EQ(call("sync_pick_folder"), "ok:null");
  // Checks that the dialog asked for a folder and not for a file.
  EXPECT_EQ(harness_->recorded().dialogs.back().pick, platform::OpenDialog::Pick::folder);
}

}  // namespace
}  // namespace app::sync
