// The sync passes against the stand-in's workspace through the real tool: in no case is a
// file lost or corrupted on either side.
#include "app/sync/sync_pass.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/sync/sync_decision.h"
#include "app/sync/sync_fixture.h"
#include "base/time.h"

namespace app::sync {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::_;
using test_support::SyncFixture;

constexpr std::int64_t kHour = 3600;

std::string remote_text(SyncFixture& sync, const std::string& path) {
  const auto file = sync.workspace().get(path);
  return file ? file->bytes : "<missing>";
}

std::vector<std::string> workspace_paths(SyncFixture& sync) {
  std::vector<std::string> paths;
  for (const auto& [path, file] : sync.workspace().all()) paths.push_back(path);
  return paths;
}

// One file in sync on both sides, the local copy an hour old.
void in_sync(SyncFixture& sync, const std::string& rel, const std::string& text) {
  sync.write(rel, text);
  sync.set_mtime(rel, base::time::now_s() - kHour);
  sync.push_pass();
  sync.pull_pass();  // learns the workspace's time of the pushed copy
  ASSERT_EQ(remote_text(sync, rel), text);
}

struct Scenario {
  std::string name;
  std::function<void(SyncFixture&)> act;
  std::function<void(SyncFixture&)> check;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class SyncScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(SyncScenario, LosesNothingOnEitherSide) {
  SyncFixture sync;
  GetParam().act(sync);
  GetParam().check(sync);
  // Nothing a pull left behind is pushed later.
  for (const auto& path : workspace_paths(sync)) EXPECT_EQ(path.find(".kestrelon-"), std::string::npos) << path;
}

const Scenario kScenarios[] = {
    {"NewFilesCrossBothWays",
     [](SyncFixture& sync) {
       sync.write("docs/local.txt", "made here");
       sync.workspace().put("from-agent/report.md", "made there", base::time::now_s());
       sync.push_pass();
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(remote_text(sync, "docs/local.txt"), "made here");
       EXPECT_EQ(sync.read("from-agent/report.md"), "made there");
       EXPECT_TRUE(sync.errors().empty());
     }},
    {"SameSizeLocalEditIsPushedEvenWhenThePullPassComesFirst",
     [](SyncFixture& sync) {
       in_sync(sync, "a.txt", "version-1");
       sync.write("a.txt", "version-2");
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("a.txt"), "version-2");
       EXPECT_EQ(remote_text(sync, "a.txt"), "version-2");
     }},
    {"SameSizeWorkspaceEditIsPulledThoughTheWorkspaceClockIsBehind",
     [](SyncFixture& sync) {
       in_sync(sync, "a.txt", "version-1");
       // The workspace's clock reads a day behind this machine's.
       sync.workspace().put("a.txt", "version-2", base::time::now_s() - 24 * kHour);
       sync.pull_pass();
     },
     [](SyncFixture& sync) { EXPECT_EQ(sync.read("a.txt"), "version-2"); }},
    {"LocalEditIsPushedThoughTheWorkspaceClockIsAhead",
     [](SyncFixture& sync) {
       sync.write("a.txt", "version-1");
       sync.set_mtime("a.txt", base::time::now_s() - kHour);
       sync.push_pass();
       // The workspace's clock reads a day ahead: its copy looks newer than any local edit.
       sync.workspace().put("a.txt", "version-1", base::time::now_s() + 24 * kHour);
       sync.pull_pass();
       ASSERT_EQ(sync.record("a.txt")->remote_mtime, sync.workspace().get("a.txt")->mtime);
       sync.write("a.txt", "local edit, longer");
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("a.txt"), "local edit, longer");
       EXPECT_EQ(remote_text(sync, "a.txt"), "local edit, longer");
     }},
    {"BothSidesChangedKeepsBothCopies",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       sync.write("notes.txt", "edited here");
       sync.workspace().put("notes.txt", "edited there", base::time::now_s() + kHour);
       sync.pull_pass();
       sync.push_pass();  // sends the workspace's copy back up under its conflict name
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("notes.txt"), "edited here");
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited here");
       const auto files = sync.local_files();
       ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
       EXPECT_THAT(files[0], ::testing::MatchesRegex(R"(notes\.conflict-[0-9]{8}T[0-9]{6}Z\.txt)"));
       EXPECT_EQ(sync.read(files[0]), "edited there");
       EXPECT_EQ(remote_text(sync, files[0]), "edited there");
       EXPECT_THAT(sync.errors(), ElementsAre(Pair("notes.txt", HasSubstr("kept as " + files[0]))));
       // Settled: another round makes no further copy.
       sync.pull_pass();
       sync.push_pass();
       EXPECT_EQ(sync.local_files().size(), 2u);
     }},
    {"AWorkspaceRewriteOfTheLastSyncedBytesIsNoConflictWithALocalEdit",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       sync.write("notes.txt", "edited here");
       // Written again there with the same bytes: only its time changed.
       sync.workspace().put("notes.txt", "base", base::time::now_s() + kHour);
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_THAT(sync.local_files(), ElementsAre("notes.txt"));
       EXPECT_EQ(sync.read("notes.txt"), "edited here");
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited here");
       EXPECT_TRUE(sync.errors().empty());
     }},
    {"ALocalRewriteOfTheLastSyncedBytesTakesTheWorkspacesEdit",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       sync.write("notes.txt", "base");
       sync.workspace().put("notes.txt", "edited there", base::time::now_s() + kHour);
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_THAT(sync.local_files(), ElementsAre("notes.txt"));
       EXPECT_EQ(sync.read("notes.txt"), "edited there");
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited there");
       EXPECT_TRUE(sync.errors().empty());
     }},
    {"ARecordThatDoesNotKnowTheLastSyncedBytesKeepsTheCopyOfARewrite",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       // As a record written before the digest was kept.
       ASSERT_TRUE(sync.store().with_connection([](store::sqlite::Connection& c) {
         return c.execute("UPDATE sync_file SET synced_sha256 = NULL");
       }));
       sync.write("notes.txt", "edited here");
       sync.workspace().put("notes.txt", "base", base::time::now_s() + kHour);
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("notes.txt"), "edited here");
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited here");
       const auto files = sync.local_files();
       ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
       EXPECT_EQ(sync.read(files[0]), "base");
     }},
    {"AVersionAlreadyKeptBesideTheFileIsNotKeptAgain",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       sync.write("notes.txt", "edited here");
       sync.workspace().put("notes.txt", "edited there", base::time::now_s() + kHour);
       // Kept by a pass that died before its record was written, beside a copy of an
       // earlier version there.
       sync.write("notes.conflict-20261201T080000Z.txt", "edited there before");
       sync.write("notes.conflict-20261201T090000Z-2.txt", "edited there");
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited here");
       const std::string kept = "notes.conflict-20261201T090000Z-2.txt";
       EXPECT_THAT(sync.local_files(), ElementsAre("notes.conflict-20261201T080000Z.txt", kept, "notes.txt"));
       EXPECT_THAT(sync.errors(), ElementsAre(Pair("notes.txt", HasSubstr("kept as " + kept))));
       // Another version there is kept as ever.
       sync.write("notes.txt", "edited here again");
       sync.workspace().put("notes.txt", "edited there again", base::time::now_s() + 2 * kHour);
       sync.pull_pass();
       EXPECT_EQ(sync.local_files().size(), 4u) << ::testing::PrintToString(sync.local_files());
     }},
    {"AVersionDownloadedNewerThanItsListingIsKeptOnce",
     [](SyncFixture& sync) {
       in_sync(sync, "notes.txt", "base");
       sync.write("notes.txt", "edited here");
       // The workspace changed again between the listing and the download, and the push
       // after the copy was kept did not go: the older listing is what was recorded.
       sync.workspace().put("notes.txt", "edited there, later", base::time::now_s() + kHour);
       sync.replace_listing(fmt::format(R"([{{"path": "notes.txt", "size": 12, "mtime": {}}}])", base::time::now_s()));
       sync.fail_pushes(true);
       sync.pull_pass();
       sync.replace_listing(std::nullopt);
       sync.fail_pushes(false);
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(remote_text(sync, "notes.txt"), "edited here");
       const auto files = sync.local_files();
       ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
       EXPECT_EQ(sync.read(files[0]), "edited there, later");
     }},
    {"SameFileAddedOnBothSidesIsRecognisedWithoutACopy",
     [](SyncFixture& sync) {
       sync.write("same.txt", "identical");
       sync.workspace().put("same.txt", "identical", base::time::now_s());
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_THAT(sync.local_files(), ElementsAre("same.txt"));
       const auto record = sync.record("same.txt");
       ASSERT_TRUE(record);
       EXPECT_TRUE(record->last_pushed_at);
       EXPECT_FALSE(record->last_error);
     }},
    {"DeletedLocallyComesBackAndDeletedThereGoesBackUp",
     [](SyncFixture& sync) {
       in_sync(sync, "kept-there.txt", "one");
       in_sync(sync, "kept-here.txt", "two");
       std::filesystem::remove(sync.folder() / "kept-there.txt");
       sync.workspace().remove("kept-here.txt");
       sync.push_pass();
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("kept-there.txt"), "one");
       EXPECT_EQ(remote_text(sync, "kept-here.txt"), "two");
     }},
    {"ARenameKeepsBothNames",
     [](SyncFixture& sync) {
       in_sync(sync, "old.txt", "moved");
       std::filesystem::rename(sync.folder() / "old.txt", sync.folder() / "new.txt");
       sync.push_pass();
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_THAT(sync.local_files(), ElementsAre("new.txt", "old.txt"));
       EXPECT_EQ(sync.read("old.txt"), "moved");
       EXPECT_EQ(remote_text(sync, "new.txt"), "moved");
     }},
    {"AFailedPushIsRetriedAndNeverMarkedInSyncByAPull",
     [](SyncFixture& sync) {
       in_sync(sync, "a.txt", "version-1");
       sync.write("a.txt", "version-2");
       sync.fail_pushes(true);
       sync.push_pass();
       ASSERT_THAT(sync.errors(), ElementsAre(Pair("a.txt", HasSubstr("push refused by the test"))));
       sync.pull_pass();  // the workspace still holds a file of the same size
       ASSERT_EQ(sync.record("a.txt")->last_error.has_value(), true);
       sync.fail_pushes(false);
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("a.txt"), "version-2");
       EXPECT_EQ(remote_text(sync, "a.txt"), "version-2");
       EXPECT_TRUE(sync.errors().empty());
     }},
    {"WorkspacePathsThatWouldLeaveTheFolderAreRefused",
     [](SyncFixture& sync) {
       const auto outside = sync.scratch() / "outside";
       std::filesystem::create_directories(outside);
       std::filesystem::create_directory_symlink(outside, sync.folder() / "linked");
       std::filesystem::create_symlink(outside / "target.txt", sync.folder() / "link.txt");
       for (const std::string path : {"../escape.txt", "/etc/abs.txt", "a//b.txt", ".hidden/x.txt", "a/../../y.txt",
                                      "linked/through.txt", "link.txt", "ok/fine.txt"}) {
         sync.workspace().put(path, "agent's bytes", base::time::now_s());
       }
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_TRUE(std::filesystem::is_empty(sync.scratch() / "outside"));
       EXPECT_FALSE(std::filesystem::exists(sync.scratch() / "escape.txt"));
       EXPECT_THAT(sync.local_files(), ElementsAre("ok/fine.txt"));
       EXPECT_THAT(sync.errors(), ElementsAre(Pair("link.txt", HasSubstr("not pulled")),
                                              Pair("linked/through.txt", HasSubstr("symbolic link"))));
     }},
    {"AListingThatIsNotTheExpectedJsonStopsBothPasses",
     [](SyncFixture& sync) {
       sync.write("waiting.txt", "not yet");
       for (const std::string listing : {"null", "not json", R"([{"path": "a.txt", "size": 1}])"}) {
         sync.replace_listing(listing);
         const auto pushed = sync.push_pass();
         ASSERT_FALSE(pushed.empty());
         EXPECT_EQ(pushed.back().phase, Phase::error) << listing;
         EXPECT_THAT(pushed.back().error.value_or(""), HasSubstr("listing could not be read")) << listing;
         const auto pulled = sync.pull_pass();
         ASSERT_EQ(pulled.size(), 1u) << listing;
         EXPECT_EQ(pulled.back().phase, Phase::error) << listing;
       }
     },
     [](SyncFixture& sync) { EXPECT_TRUE(workspace_paths(sync).empty()); }},
    {"AWorkspaceEditInTheSecondOfThePushSurvivesALocalEdit",
     [](SyncFixture& sync) {
       sync.write("a.txt", "local v1");
       sync.push_pass();
       // The agent rewrites it 50 ms later at the same size: its listing shows the size
       // and time the push left.
       const auto pushed = sync.workspace().get("a.txt");
       ASSERT_TRUE(pushed);
       sync.workspace().put("a.txt", "agent v1", pushed->mtime);
       sync.write("a.txt", "local v2");
       sync.pull_pass();
       sync.push_pass();
       sync.pull_pass();
       sync.push_pass();  // sends the workspace's copy back up under its conflict name
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("a.txt"), "local v2");
       EXPECT_EQ(remote_text(sync, "a.txt"), "local v2");
       const auto files = sync.local_files();
       ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
       EXPECT_THAT(files[0], ::testing::MatchesRegex(R"(a\.conflict-[0-9]{8}T[0-9]{6}Z\.txt)"));
       EXPECT_EQ(sync.read(files[0]), "agent v1");
       EXPECT_EQ(remote_text(sync, files[0]), "agent v1");
     }},
    {"AWorkspaceEditInTheSecondOfThePushIsPulledOnceThatSecondIsOver",
     [](SyncFixture& sync) {
       sync.write("a.txt", "local v1");
       sync.write("b.txt", "untouched");
       sync.push_pass();
       const auto pushed = sync.workspace().get("a.txt");
       ASSERT_TRUE(pushed);
       sync.workspace().put("a.txt", "agent v1", pushed->mtime);
       sync.age_records(kHour);
       sync.pull_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(sync.read("a.txt"), "agent v1");
       EXPECT_EQ(remote_text(sync, "b.txt"), "untouched");
       EXPECT_THAT(sync.local_files(), ElementsAre("a.txt", "b.txt"));
       EXPECT_TRUE(sync.errors().empty());
       // Both are settled: what the workspace holds has been seen.
       EXPECT_EQ(sync.record("a.txt")->pushed_sha256, std::nullopt);
       EXPECT_EQ(sync.record("b.txt")->pushed_sha256, std::nullopt);
     }},
    {"ALocalEditRightAfterAPushGoesUpWithoutACopy",
     [](SyncFixture& sync) {
       sync.write("a.txt", "local v1");
       sync.push_pass();
       sync.write("a.txt", "local v2");
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_EQ(remote_text(sync, "a.txt"), "local v2");
       EXPECT_THAT(sync.local_files(), ElementsAre("a.txt"));
       EXPECT_TRUE(sync.errors().empty());
     }},
    {"NamesTheWorkspaceCannotHoldAreListedAndLeftAlone",
     [](SyncFixture& sync) {
       sync.write("plain.txt", "fine");
       sync.write("back\\slash.txt", "one name");
       sync.write("caf\xe9.txt", "not UTF-8");
       sync.write("dir\\x/inner.txt", "in a folder of such a name");
       sync.push_pass();
       sync.pull_pass();
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_THAT(workspace_paths(sync), ElementsAre("plain.txt"));
       EXPECT_THAT(sync.local_files(), ElementsAre("back\\slash.txt", "caf\xe9.txt", "dir\\x/inner.txt", "plain.txt"));
       EXPECT_EQ(sync.read("back\\slash.txt"), "one name");
       EXPECT_THAT(sync.errors(), ElementsAre(Pair("back\\slash.txt", HasSubstr("as a folder separator")),
                                              Pair("caf\\xe9.txt", HasSubstr("not UTF-8")),
                                              Pair("dir\\x", HasSubstr("rename the folder"))));
       // Renamed, it is synced, and no longer listed.
       std::filesystem::rename(sync.folder() / "back\\slash.txt", sync.folder() / "back-slash.txt");
       sync.push_pass();
       EXPECT_EQ(remote_text(sync, "back-slash.txt"), "one name");
       EXPECT_THAT(sync.errors(), ElementsAre(Pair("caf\\xe9.txt", _), Pair("dir\\x", _)));
     }},
    {"ATooLargeFileIsRefusedWithoutATransfer",
     [](SyncFixture& sync) {
       sync.write("big.bin", "");
       std::filesystem::resize_file(sync.folder() / "big.bin", kPushLimit + 1);
       sync.push_pass();
     },
     [](SyncFixture& sync) {
       EXPECT_TRUE(workspace_paths(sync).empty());
       EXPECT_THAT(sync.errors(),
                   ElementsAre(Pair("big.bin", "file is 104857601 bytes; exceeds the 104857600-byte limit")));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SyncScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& scenario) { return scenario.param.name; });

// The process running a pull dies (kill -9) while the file is half-way down: the local
// copy is untouched, and what the pull left is never pushed and goes at the next start.
TEST(SyncKilledMidPull, LeavesNoPartialFileAndNothingThatIsPushedLater) {
  SyncFixture sync;
  in_sync(sync, "big.bin", "old and whole");
  const std::string fresh(3 * 1024 * 1024 + 5, 'n');
  sync.workspace().put("big.bin", fresh, base::time::now_s());
  sync.workspace().hold_downloads(true);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sync.reopen_store();  // a connection is not carried across fork
    sync.pull_pass();
    ::_exit(0);
  }
  // Wait until the download is under way (the tool's temporary file is there).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until && sync.local_files().size() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(sync.local_files().size(), 2u) << "the pull never started";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The orphaned tool finishes its download when released; the app's side never renames it.
  sync.workspace().hold_downloads(false);
  const auto landed = [&] {
    const auto files = sync.local_files();
    const auto name_of = [](const std::string& f) { return std::filesystem::path(f).filename().string(); };
    return std::ranges::none_of(files, [&](const std::string& f) { return name_of(f).starts_with(".kestrelon-pull-"); }) &&
           std::ranges::any_of(files, [](const std::string& f) { return f.starts_with(".kestrelon-sync-"); });
  };
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < settle && !landed()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(landed()) << ::testing::PrintToString(sync.local_files());

  EXPECT_EQ(sync.read("big.bin"), "old and whole");
  sync.push_pass(/*sweep=*/true);
  EXPECT_THAT(workspace_paths(sync), ElementsAre("big.bin"));
  EXPECT_EQ(remote_text(sync, "big.bin"), fresh);  // not overwritten by the old local copy
  sync.pull_pass();
  EXPECT_EQ(sync.read("big.bin"), fresh);
  sync.push_pass(/*sweep=*/true);
  EXPECT_THAT(sync.local_files(), ElementsAre("big.bin"));
}

// Far more files than a pass reads records at a time, all in sync; then an edit here of
// each kind (size, time, within the second), one there and one gone there, spread over
// the pages of records: each is seen, and nothing else goes up.
TEST(SyncManyFiles, EveryEditIsSeenWhereverItsRecordFalls) {
  SyncFixture sync;
  constexpr int kFiles = 1300;
  constexpr std::int64_t kListed = 1000;  // the workspace's time of every copy
  const auto old = base::time::now_s() - kHour;
  const auto name = [](int k) { return fmt::format("d{}/f{:04}.txt", k % 3, k); };
  const auto text = [](int k, std::string_view version) { return fmt::format("{} {:04}", version, k); };
  for (int k = 0; k < kFiles; ++k) {
    sync.write(name(k), text(k, "v1"));
    sync.set_mtime(name(k), old);
    sync.workspace().put(name(k), text(k, "v1"), kListed);
  }
  ASSERT_TRUE(sync.store().with_connection([&](store::sqlite::Connection& c) -> std::expected<void, store::StoreError> {
    auto transaction = store::sqlite::Transaction::begin(c);
    if (!transaction) return std::unexpected(transaction.error());
    for (int k = 0; k < kFiles; ++k) {
      const auto size = static_cast<std::int64_t>(text(k, "v1").size());
      const store::SyncedState synced{.size = size, .mtime_s = old, .remote_size = size, .remote_mtime = kListed};
      if (auto put = store::record_synced_state(c, sync.folder_id(), name(k), synced, old); !put) return put;
    }
    return transaction->commit();
  }));
  sync.push_pass();
  ASSERT_EQ(sync.workspace().get(name(kFiles - 1))->mtime, kListed) << "a file in sync was pushed";

  sync.write(name(100), text(100, "v2, longer"));
  sync.set_mtime(name(100), old);
  sync.write(name(700), text(700, "v2"));
  sync.set_mtime(name(700), old + 1);
  sync.write(name(1250), text(1250, "v2"));
  const timespec within_the_second[2] = {{old, 0}, {old, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (sync.folder() / name(1250)).c_str(), within_the_second, 0), 0);
  sync.workspace().put(name(900), text(900, "v2 there"), kListed + 5);
  sync.workspace().remove(name(1000));
  sync.push_pass();

  EXPECT_EQ(remote_text(sync, name(100)), text(100, "v2, longer"));
  EXPECT_EQ(remote_text(sync, name(700)), text(700, "v2"));
  EXPECT_EQ(remote_text(sync, name(1250)), text(1250, "v2"));
  EXPECT_EQ(remote_text(sync, name(900)), text(900, "v2 there"));  // for the pull pass to bring down
  EXPECT_EQ(sync.read(name(900)), text(900, "v1"));
  EXPECT_EQ(remote_text(sync, name(1000)), text(1000, "v1"));
  std::vector<std::string> touched;
  for (const auto& [path, file] : sync.workspace().all()) {
    if (file.mtime != kListed) touched.push_back(path);
  }
  std::vector<std::string> expected{name(100), name(700), name(900), name(1000), name(1250)};
  std::ranges::sort(expected);
  EXPECT_EQ(touched, expected);
  EXPECT_TRUE(sync.errors().empty());
}

// A long push pass decides every file on the listing taken at its start. The workspace
// edits a file after that listing, while the pass is busy with another: the local edit
// must not go over it unseen, and both versions are kept.
TEST(SyncUnderChurn, AWorkspaceEditMadeAfterThePassListedIsKeptBesideTheLocalEdit) {
  SyncFixture sync;
  in_sync(sync, "a.txt", "version-1");
  sync.write("a.txt", "edited here");
  sync.write("0-first.txt", "goes up before a.txt");
  sync.hold_pushes(true);
  std::jthread pass([&] { sync.push_pass(); });
  ASSERT_TRUE(sync.wait_push_held()) << "the pass never pushed";
  sync.workspace().put("a.txt", "edited there, another size", base::time::now_s());
  sync.hold_pushes(false);
  pass.join();

  EXPECT_EQ(remote_text(sync, "0-first.txt"), "goes up before a.txt");
  EXPECT_EQ(sync.read("a.txt"), "edited here");
  EXPECT_EQ(remote_text(sync, "a.txt"), "edited here");
  const auto files = sync.local_files();
  const auto copy = std::ranges::find_if(files, [](const std::string& f) { return f.starts_with("a.conflict-"); });
  ASSERT_NE(copy, files.end()) << "the workspace's edit was pushed over: " << ::testing::PrintToString(files);
  EXPECT_EQ(sync.read(*copy), "edited there, another size");
  EXPECT_THAT(sync.errors(), ElementsAre(Pair("a.txt", HasSubstr("kept as " + *copy))));
  sync.push_pass();
  EXPECT_EQ(remote_text(sync, *copy), "edited there, another size");
}

void rewrite_in_place(const std::filesystem::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A file rewritten in place (same size) while its push reads it. What lands in the
// workspace is one version the file had, never the start of one and the end of the
// other, and the next passes take the rewrite as the local edit it is: no conflict.
TEST(SyncUnderChurn, AFileRewrittenWhileItIsSentGoesUpAsOneVersionAndMakesNoConflict) {
  SyncFixture sync;
  const std::string v1(300 * 1024, '1');
  const std::string v2(300 * 1024, '2');
  const std::string v3(300 * 1024, '3');
  in_sync(sync, "big.bin", v1);
  sync.write("big.bin", v2);
  sync.wait_settled("big.bin");
  sync.tear_pushes(true);
  std::jthread pass([&] { sync.push_pass(); });
  ASSERT_TRUE(sync.wait_push_held()) << "the pass never pushed";
  rewrite_in_place(sync.folder() / "big.bin", v3);
  sync.tear_pushes(false);
  pass.join();
  const auto sent = remote_text(sync, "big.bin");
  EXPECT_TRUE(sent == v2 || sent == v3) << "bytes of no version went up: " << sent.substr(0, 8) << "..."
                                        << sent.substr(sent.size() - 8);

  sync.wait_settled("big.bin");
  sync.push_pass();
  sync.pull_pass();
  sync.push_pass();
  EXPECT_EQ(sync.read("big.bin"), v3);
  EXPECT_EQ(remote_text(sync, "big.bin"), v3);
  EXPECT_THAT(sync.local_files(), ElementsAre("big.bin"));
  EXPECT_THAT(workspace_paths(sync), ElementsAre("big.bin"));
  EXPECT_TRUE(sync.errors().empty()) << ::testing::PrintToString(sync.errors());
}

// The workspace shows its files' times in whole seconds. The agent writes a file again,
// the same size, in the second its pull downloaded it: the listing shows it as the pull
// found it, and the new version must still come down (and nothing goes up over it).
TEST(SyncUnderChurn, AWorkspaceRewriteOfTheSameSizeInTheSecondOfItsPullComesDownToo) {
  SyncFixture sync;
  const auto second = base::time::now_s();
  sync.workspace().put("a.txt", "version-1", second);
  sync.pull_pass();
  ASSERT_EQ(sync.read("a.txt"), "version-1");
  sync.workspace().put("a.txt", "version-2", second);
  sync.age_records(kPushSettleSeconds);  // the passes that follow come after that second
  sync.pull_pass();
  sync.push_pass();
  sync.pull_pass();
  EXPECT_EQ(sync.read("a.txt"), "version-2");
  EXPECT_EQ(remote_text(sync, "a.txt"), "version-2");
  EXPECT_THAT(sync.local_files(), ElementsAre("a.txt"));
  EXPECT_TRUE(sync.errors().empty()) << ::testing::PrintToString(sync.errors());
}

// An error belongs to a file a later pass will try again. Once the file is on neither
// side, either pass clears its error (the record stays); an error of a file still there
// stays, and so does the listing of a name that cannot be synced.
TEST(SyncUnderChurn, AnErrorOfAFileGoneFromBothSidesIsClearedByTheNextPass) {
  struct Case {
    const char* what;
    std::function<void(SyncFixture&)> leave_errors;
  };
  const Case cases[] = {
      {"a pull of a file renamed in the workspace between its listing and its download",
       [](SyncFixture& sync) {
         sync.replace_listing(R"([{"path": "gone.txt", "size": 4, "mtime": 100}])");
         sync.pull_pass();
         sync.replace_listing(std::nullopt);
       }},
      {"a push that failed, of a file deleted here since",
       [](SyncFixture& sync) {
         sync.write("gone.txt", "not sent");
         sync.fail_pushes(true);
         sync.push_pass();
         sync.fail_pushes(false);
         std::filesystem::remove(sync.folder() / "gone.txt");
       }},
  };
  for (const auto& c : cases) {
    for (const bool by_push : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, then a {} pass", c.what, by_push ? "push" : "pull"));
      SyncFixture sync;
      sync.write("kept.txt", "still here");
      sync.write("caf\xe9.txt", "a name that cannot be synced");
      sync.fail_pushes(true);
      sync.push_pass();
      sync.fail_pushes(false);
      c.leave_errors(sync);
      ASSERT_THAT(sync.errors(), ElementsAre(Pair("caf\\xe9.txt", _), Pair("gone.txt", _), Pair("kept.txt", _)));
      if (by_push) {
        sync.fail_pushes(true);
        sync.push_pass();
        sync.fail_pushes(false);
      } else {
        sync.pull_pass();
      }
      EXPECT_THAT(sync.errors(), ElementsAre(Pair("caf\\xe9.txt", HasSubstr("not UTF-8")), Pair("kept.txt", _)));
      EXPECT_TRUE(sync.record("gone.txt").has_value()) << "the record went with the error";
    }
  }
}

mode_t mode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous); }
  mode_t previous;
};

// A pull keeps the mode of the file it replaces and gives a new file the umask's, so a
// private file stays private: also while the new bytes arrive, and in a copy kept
// beside it.
TEST(SyncPulledFileModes, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks) {
  const ScopedUmask umask(027);
  SyncFixture sync;
  // run.sh's set-user-ID bit is not carried onto the workspace's bytes.
  const std::pair<const char*, mode_t> kept[] = {{"secret.txt", 0600}, {"run.sh", 04755}, {"notes.txt", 0600}};
  for (const auto& [name, mode] : kept) {
    in_sync(sync, name, "as it was");
    std::filesystem::permissions(sync.folder() / name, static_cast<std::filesystem::perms>(mode));
  }
  const auto now = base::time::now_s();
  sync.workspace().put("secret.txt", "a longer secret", now);
  sync.workspace().put("run.sh", "#!/bin/sh\necho longer\n", now);
  sync.workspace().put("new.txt", "from the agent", now);
  sync.write("notes.txt", "edited here");
  sync.workspace().put("notes.txt", "edited there", now + kHour);

  sync.workspace().hold_downloads(true);
  std::jthread pull([&] { sync.pull_pass(); });
  // The mode of the folder a download arrives in, once the tool writes into it.
  const auto arriving_mode = [&]() -> std::optional<mode_t> {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sync.folder(), error)) {
      if (!entry.path().filename().string().starts_with(".kestrelon-sync-")) continue;
      if (std::filesystem::is_empty(entry.path(), error) || error) continue;
      return mode_of(entry.path());
    }
    return std::nullopt;
  };
  std::optional<mode_t> arriving;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until && !(arriving = arriving_mode())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sync.workspace().hold_downloads(false);
  pull.join();

  EXPECT_EQ(sync.read("secret.txt"), "a longer secret");
  EXPECT_EQ(sync.read("new.txt"), "from the agent");
  EXPECT_EQ(mode_of(sync.folder() / "secret.txt"), 0600u);
  EXPECT_EQ(mode_of(sync.folder() / "run.sh"), 0755u);
  EXPECT_EQ(mode_of(sync.folder() / "new.txt"), 0640u);
  const auto files = sync.local_files();
  const auto copy = std::ranges::find_if(files, [](const std::string& f) { return f.starts_with("notes.conflict-"); });
  ASSERT_NE(copy, files.end()) << ::testing::PrintToString(files);
  EXPECT_EQ(sync.read(*copy), "edited there");
  EXPECT_EQ(mode_of(sync.folder() / *copy), 0600u);
  EXPECT_EQ(mode_of(sync.folder() / "notes.txt"), 0600u);
  EXPECT_THAT(files, ::testing::Not(Contains(::testing::StartsWith(".kestrelon-"))));
  // The bytes arrived in a folder no one else can enter.
  EXPECT_EQ(arriving, std::optional<mode_t>(0700));
}

}  // namespace
}  // namespace app::sync
