/*
 * Checks the chat debug log, a file with one JSON record per line, and the commands and session
 * marker built on it. The fixture hands the log a folder and a clock that read its own members, so
 * a test moves time by assigning now_ before it logs. Fragments such as chunks are held back and
 * merged until another kind of record, the end of their window or a flush writes them out. Tests
 * that expect a fragment in the file therefore have to cause one of these first.
 */
#include "app/chat/debug_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "app/chat/debug_log_commands.h"
#include "app/chat/debug_log_session.h"
#include "app/settings/scratch.h"

namespace app::chat::debuglog {
namespace {

namespace fs = std::filesystem;

class DebugLogTest : public ::testing::Test {
 protected:
  // Both callbacks capture `this` and read the members at each call, so a change to folder_ or
  // now_ takes effect without rebuilding the log.
  DebugLogTest() : log_([this] { return folder_; }, [this] { return now_; }) {}

  // Each line is parsed on its own, and a broken one throws and so fails the test. A file that
  // does not exist gives no records.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(scratch_.path() / kFileName);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::string raw() const { return test_support::read_text(scratch_.path() / kFileName); }

  test_support::TempFolder scratch_;
  // Members are initialised in the order they are declared, so scratch_ has to stand above this
  // line.
  std::optional<fs::path> folder_ = scratch_.path();
  std::int64_t now_ = 0;
  DebugLog log_;
};

TEST_F(DebugLogTest, RecordsAreSortedCompactAndStamped) {
  now_ = 1741064767089;  // 2025-03-04T05:06:07.089Z
  // The caller's own "ts" loses to the stamp, while an "ev" in the extra fields replaces the name,
  // as the third record shows. An array has no field names, so nothing of it is written.
  log_.log("send", "c1", "m1", {{"zeta", 1}, {"ts", "mine"}, {"alpha", true}});
  log_.log("other", "c", "m", nlohmann::json::array({1, 2}));
  log_.log("named", "c", "m", {{"ev", "renamed"}});
  EXPECT_EQ(raw(),
            R"({"alpha":true,"cid":"c1","ev":"send","mid":"m1","ts":"2025-03-04T05:06:07.089Z","zeta":1})"
            "\n"
            R"({"cid":"c","ev":"other","mid":"m","ts":"2025-03-04T05:06:07.089Z"})"
            "\n"
            R"({"cid":"c","ev":"renamed","mid":"m","ts":"2025-03-04T05:06:07.089Z"})"
            "\n");
}

TEST_F(DebugLogTest, FragmentsMergeWithinTheirWindow) {
  // The three sizes add up to 5 + 7 + 9 = 21, and window_ms is the time from the first fragment to
  // the last, 900 - 0.
  for (auto [at, bytes] : std::vector<std::pair<int, int>>{{0, 5}, {400, 7}, {900, 9}}) {
    now_ = at;
    log_.log("chunk", "c", "m", {{"bytes", bytes}});
  }
  now_ = 1000;
  // A record of another kind first writes the pending fragments and then itself, which keeps the
  // file in the order of events.
  log_.log("done", "c", "m");
  auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["ev"], "chunk");
  EXPECT_EQ(r[0]["bytes"], 21);
  EXPECT_EQ(r[0]["n"], 3);
  EXPECT_EQ(r[0]["window_ms"], 900);
  EXPECT_EQ(r[1]["ev"], "done");
}

TEST_F(DebugLogTest, WindowOtherKindsAndBadSizesStartNewRecords) {
  // The fragments at 0 and 600 merge into one record. The one at 1200 is outside that window, the
  // one at 1300 is of another kind, and the chunk at 1400 cannot join the earlier chunk across it.
  // That makes four records.
  const std::vector<std::tuple<int, const char*, nlohmann::json>> steps = {
      {0, "chunk", {{"bytes", 1}}},        {600, "chunk", {{"bytes", 2}}},
      {1200, "chunk", {{"bytes", 4}}},     // more than 999 ms after the record's first fragment
      {1300, "thinking_delta", {{"bytes", 8}}},
      {1400, "chunk", {{"bytes", 1.0}}},   // a float counts as 0 but is still a fragment
  };
  for (const auto& [at, ev, extra] : steps) {
    now_ = at;
    log_.log(ev, "c", "m", extra);
  }
  // The last fragment is still held in memory, and no later record follows to push it out.
  log_.flush_delta();
  auto r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["n"], 2);
  EXPECT_EQ(r[0]["window_ms"], 600);
  EXPECT_EQ(r[1]["bytes"], 4);
  EXPECT_EQ(r[2]["ev"], "thinking_delta");
  EXPECT_EQ(r[3]["bytes"], 0);
  EXPECT_EQ(r[3]["n"], 1);
}

TEST_F(DebugLogTest, CapKeepsTheLastWholeLines) {
  const fs::path file = scratch_.path() / kFileName;
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(kCapBytes, 'a');  // exactly at the cap: left alone
  }
  log_.log("first", "", "");
  // The file has grown past the cap because trimming is decided by the size before the write, and
  // exactly kCapBytes is not yet too large.
  EXPECT_GT(fs::file_size(file), kCapBytes);

  {
    // 5 MiB whose last 1 MiB begins inside a line.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The last kKeepBytes start 11 bytes into the 20 y's. The nine y's left over are a broken line
    // and are dropped with their line end, so the kept text starts with z.
    out << std::string((5u << 20) - kKeepBytes - 10, 'x') << std::string(20, 'y') << "\n"
        << std::string(kKeepBytes - 11, 'z') << "\n";
  }
  log_.log("after", "", "");
  const std::string content = raw();
  EXPECT_EQ(content.substr(0, 3), "zzz");
  EXPECT_NE(content.find("\"after\""), std::string::npos);
  // The 200 bytes leave room for the new record that is appended after trimming.
  EXPECT_LT(content.size(), kKeepBytes + 200);
}

TEST_F(DebugLogTest, NoDataFolderWritesNothingAndCommandsSaySo) {
  // Without a folder log() drops the record silently, while the command that reads the log returns
  // an error that can be shown.
  folder_.reset();
  log_.log("send", "c", "m");
  EXPECT_FALSE(fs::exists(scratch_.path() / kFileName));
  EXPECT_EQ(tail(log_, std::nullopt).error(), "no data dir for the chat-debug log");
}

TEST_F(DebugLogTest, TailTakesTheLastLines) {
  EXPECT_EQ(tail(log_, std::nullopt).value(), "");  // no file yet
  scratch_.write(kFileName, "one\r\ntwo\nthree\n");
  // Carriage returns and the final line end are left out of the result. Asking for 0 lines gives
  // an empty text, and asking for 10 of 3 gives all of them.
  const std::vector<std::pair<std::optional<std::uint64_t>, std::string>> cases = {
      {std::nullopt, "one\ntwo\nthree"}, {2, "two\nthree"}, {0, ""}, {10, "one\ntwo\nthree"}};
  for (const auto& [wanted, expected] : cases) EXPECT_EQ(tail(log_, wanted).value(), expected);

  // The byte 0xFF never occurs in UTF-8, so the read is reported as failed.
  scratch_.write(kFileName, "bad \xff\n");
  EXPECT_TRUE(tail(log_, std::nullopt).error().starts_with("read chat-debug log: "));
}

// Notes the paths it is asked to reveal, so no file manager is opened during the test.
struct RecordingOpener : platform::Opener {
  std::expected<void, platform::Error> open_url(std::string_view) override { return {}; }
  std::expected<void, platform::Error> open_path(const fs::path&) override { return {}; }
  std::expected<void, platform::Error> reveal(const fs::path& path) override {
    revealed.push_back(path);
    return {};
  }
  std::vector<fs::path> revealed;
};

TEST_F(DebugLogTest, RevealNeedsAFile) {
  RecordingOpener opener;
  EXPECT_EQ(reveal(log_, opener).error(), "no chat-debug log yet \u2014 send a message first");
  log_.log("send", "c", "m");
  EXPECT_EQ(reveal(log_, opener).value(), (scratch_.path() / kFileName).string());
  EXPECT_EQ(opener.revealed, std::vector<fs::path>{scratch_.path() / kFileName});
}

TEST_F(DebugLogTest, SessionMarkerTellsWhetherThePreviousRunEnded) {
  // The marker exists while a session is running: start() creates it and end() removes it. A
  // marker already there at start() means that the previous run never reached its end.
  const fs::path marker = scratch_.path() / kCleanExitMarker;
  {
    Session first(log_);
    first.start("/bin/tool", "/opt/app/kestrelon-app");
    first.start("/bin/tool", "/opt/app/kestrelon-app");  // a second call writes nothing
    EXPECT_TRUE(fs::exists(marker));
    log_.log("chunk", "c", "m", {{"bytes", 3}});
    first.end();
    first.end();
    EXPECT_FALSE(fs::exists(marker));
  }
  {
    // Leaving the scope does not count as an end, so the marker stays behind for the next session
    // to find.
    Session crashed(log_);
    crashed.start(std::nullopt, "");
  }  // ends without its session end
  Session next(log_);
  next.start(std::nullopt, "");

  auto r = records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["ev"], "session_start");
  EXPECT_EQ(r[0]["prev_crashed"], false);
  EXPECT_EQ(r[0]["cli_bin"], "/bin/tool");
  EXPECT_EQ(r[0]["install"], "manual");
  EXPECT_FALSE(r[0].contains("cid"));
  EXPECT_EQ(r[1]["ev"], "chunk");  // the pending fragment is flushed before the end
  // The time stamp is copied from the record itself, so the comparison proves that ev and ts are
  // the only fields.
  EXPECT_EQ(r[2], (nlohmann::json{{"ev", "session_end"}, {"ts", r[2]["ts"]}}));
  EXPECT_EQ(r[3]["prev_crashed"], false);
  EXPECT_EQ(r[4]["prev_crashed"], true);
}

TEST(DebugLogInstall, KindFromThePathAndThePackageManagersPlaces) {
  // With no package manager places given, the path alone decides, and one that matches nothing
  // counts as manual.
  const platform::host::AppPlaces none;
  EXPECT_EQ(install_kind("/home/u/proj/target/release/kestrelon-app", none), "dev");
  EXPECT_EQ(install_kind("/x/Caskroom/kestrelon-app-release/1.0/app", none), "cask");
  EXPECT_EQ(install_kind("/x/Cellar/kestrelon-app/1.0/bin/app", none), "formula");
  EXPECT_EQ(install_kind("/usr/bin/kestrelon-app", none), "manual");
  EXPECT_EQ(homebrew_prefix(none), "");

  // This OS's package manager lives under its own prefix (not /opt/homebrew or /usr/local).
  test_support::TempFolder brew;
  brew.write("prefix/bin/brew", "");
  std::filesystem::create_directories(brew.path() / "prefix/Cellar/kestrelon-app");
  // The same /usr/bin path was manual above and becomes formula because the listed Cellar folder
  // exists. The missing brew is passed over, and the prefix is the folder above the bin of the one
  // found.
  const platform::host::AppPlaces places{.cellars = {brew.path() / "prefix/Cellar/kestrelon-app"},
                                         .brews = {brew.path() / "missing/bin/brew", brew.path() / "prefix/bin/brew"}};
  EXPECT_EQ(install_kind("/usr/bin/kestrelon-app", places), "formula");
  EXPECT_EQ(homebrew_prefix(places), (brew.path() / "prefix").string());
}

}  // namespace
}  // namespace app::chat::debuglog
