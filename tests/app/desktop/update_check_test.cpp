// The application's update check against the stand-in's release feed: which feed texts
// offer an update (any version but the running one, older too), which notes are fetched,
// and feeds that fail, which never pass for "up to date".
#include "app/desktop/update_check.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"

namespace app::update_check {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Each check runs against a local server and a made-up installation whose paths lie in a scratch
// folder, so a real Homebrew on the machine has no say in the result. Tests change install_
// directly to describe another installation.
class UpdateCheckTest : public testing::Test {
 protected:
  // Also called by hand, once per case of a table. It replaces the server, and with it the list of
  // requests that notes_asked reads.
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    devservice::install_release_routes(*server_);
    install_.running_version = "0.5.48";
    // Neither folder is created here, and the executable lies outside both, so the installation
    // starts out as one that Homebrew did not make.
    install_.places.cellars = {scratch_.path() / "Cellar" / "kestrelon-app"};
    install_.places.caskrooms = {scratch_.path() / "Caskroom" / "kestrelon-app-release"};
    install_.executable = scratch_.path() / "elsewhere" / "kestrelon-app";
  }

  std::expected<AppUpdateCheck, tool::CliError> run_check() {
    return check(Feed{.base = server_->origin() + "/chatroom"}, install_);
  }

  // The release-notes versions asked for, in order.
  std::vector<std::string> notes_asked() const {
    // Filters the server's request list, so the order is the order of arrival. The prefix and the
    // three characters of the file ending are cut off, which leaves "0.5.49" as the version asked
    // for.
    std::vector<std::string> asked;
    constexpr std::string_view kPrefix = "/chatroom/kestrelon-app/RELEASE-NOTES-";
    for (const auto& request : server_->requests()) {
      if (!request.target.starts_with(kPrefix)) continue;
      const std::string name = request.target.substr(kPrefix.size());
      asked.push_back(name.substr(0, name.size() - 3));
    }
    return asked;
  }

  TempFolder scratch_;
  std::unique_ptr<devservice::Server> server_;
  self_heal::HealInputs install_;
};

TEST_F(UpdateCheckTest, OffersAnyOtherVersionWithTheNotesBetween) {
  struct Case {
    const char* feed;
    std::map<std::string, std::string> notes;
    bool update;
    std::string latest;
    std::optional<std::string> expected_notes;
    std::vector<std::string> asked;
  };
  std::vector<std::string> fifty;
  // Patches 49 to 98 make fifty versions. The feed "0.5.200" lies 152 patches ahead of 0.5.48, yet
  // only the first fifty are asked for.
  for (int patch = 49; patch <= 98; ++patch) fifty.push_back("0.5." + std::to_string(patch));
  // Surrounding blanks are trimmed before the comparison, so " 0.5.48\n" equals the running
  // version. "dev" and an empty feed offer nothing. For "0.5.51" three notes are asked for, but
  // the blank one of 0.5.50 is left out of the joined text together with its divider. "0.6.0" and
  // "1.0" belong to another line, so only their own notes are fetched.
  const std::vector<Case> cases = {
      {" 0.5.48\n", {}, false, "0.5.48", std::nullopt, {}},
      {"dev", {}, false, "dev", std::nullopt, {}},
      {"0.5.49", {{"0.5.49", "## 0.5.49\n- fixes\n"}}, true, "0.5.49", "## 0.5.49\n- fixes\n", {"0.5.49"}},
      {"0.5.51", {{"0.5.49", "A"}, {"0.5.50", " \n"}, {"0.5.51", "C"}}, true, "0.5.51", "A\n\n---\n\nC",
       {"0.5.49", "0.5.50", "0.5.51"}},
      {"0.6.0", {{"0.6.0", "six"}}, true, "0.6.0", "six", {"0.6.0"}},
      // The feed set back to the release before: offered, with no notes to fetch.
      {"0.5.47", {{"0.5.47", "older"}}, true, "0.5.47", std::nullopt, {}},
      {"0.5.200", {}, true, "0.5.200", std::nullopt, fifty},
      // "49-rc" is no number, so the patch reads as 0: nothing lies between.
      {"0.5.49-rc.1", {{"0.5.49-rc.1", "candidate"}}, true, "0.5.49-rc.1", std::nullopt, {}},
      {"0.5.48-rc.1", {}, true, "0.5.48-rc.1", std::nullopt, {}},
      {"1.0", {{"1.0", "one"}}, true, "1.0", "one", {"1.0"}},
      {"", {}, false, "", std::nullopt, {}},
      {"\n", {}, false, "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // Starts a new server for this case; otherwise the notes and requests of the case before would
    // still be there.
    SetUp();
    devservice::publish_app_release(*server_, {.latest = c.feed, .notes = c.notes});
    const auto result = run_check();
    ASSERT_TRUE(result) << c.feed << ": " << result.error().message();
    EXPECT_EQ(result->update_available, c.update) << c.feed;
    EXPECT_EQ(result->latest, c.latest) << c.feed;
    EXPECT_EQ(result->current, "0.5.48");
    EXPECT_EQ(result->notes, c.expected_notes) << c.feed;
    EXPECT_EQ(notes_asked(), c.asked) << c.feed;
    // Without notes the key is left out of the JSON altogether, not sent as null.
    EXPECT_EQ(result->to_json().contains("notes"), c.expected_notes.has_value()) << c.feed;
  }
}

TEST_F(UpdateCheckTest, AFeedThatFailsSaysSo) {
  // Nothing has been published yet, and that must surface as an error of kind "network".
  auto unpublished = run_check();
  ASSERT_FALSE(unpublished);
  EXPECT_EQ(unpublished.error().kind(), "network") << unpublished.error().message();

  // The stray byte arrives over a working connection, so the kind changes to "parse", and the
  // message shows the byte escaped.
  devservice::publish_app_release(*server_, {.latest = "0.5.49\xff"});
  const auto bad = run_check();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "parse");
  EXPECT_EQ(bad.error().message(), R"(parse error: release feed is not text: "0.5.49\xff")");

  // Copied before the server stops, so the last check still has an address to try, one where
  // nothing listens any more.
  const std::string origin = server_->origin();
  server_->stop();
  const auto unreachable = check(Feed{.base = origin + "/chatroom"}, install_);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind(), "network");
}

TEST_F(UpdateCheckTest, TellsWhetherAndHowThisInstallationUpgradesItself) {
  devservice::publish_app_release(*server_, {.latest = "0.5.48"});
  auto result = run_check();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->can_auto_upgrade);
  // The channel reads "formula" even though this installation cannot upgrade itself, so it must
  // not be taken as proof of a Homebrew install; can_auto_upgrade answers that.
  EXPECT_EQ(result->install_channel, InstallChannel::formula);
  // Compared as text, which pins the spelling and the order of the keys, including the one
  // camel-case name.
  EXPECT_EQ(result->to_json().dump(),
            R"({"update_available":false,"current":"0.5.48","latest":"0.5.48","can_auto_upgrade":false,)"
            R"("installChannel":"formula"})");

  install_.executable = "/home/linuxbrew/.linuxbrew/Cellar/kestrelon-app/0.5.48/bin/kestrelon-app";
  EXPECT_TRUE(is_brew_install(install_)) << "the program lies in the Cellar, though no folder exists";
  // With no executable known, only the folders can speak for Homebrew, and none exists until the
  // next step creates the cask's.
  install_.executable.reset();
  EXPECT_FALSE(is_brew_install(install_));
  fs::create_directories(install_.places.caskrooms.front());
  EXPECT_TRUE(is_brew_install(install_));
  EXPECT_EQ(is_cask_install(install_), InstallChannel::cask);
}

TEST(UpdateCheckVersions, ParseSemverCountsWhatIsNoNumberAsZero) {
  // Each part is read on its own. One leading plus is accepted, two are not; a minus, a blank or a
  // suffix turns that part into 0 and leaves the others alone. 4294967295 is the largest value
  // that fits, so 4294967296 counts as 0. Missing parts are 0 and a fourth is ignored.
  const std::vector<std::pair<std::string, FeedVersion>> cases = {
      {"0.5.48", {0, 5, 48}},          {"+1.+2.+3", {1, 2, 3}},     {"1.2.3-beta", {1, 2, 0}},
      {"0.5", {0, 5, 0}},              {"1.2.3.4", {1, 2, 3}},      {"v1.2.3", {0, 2, 3}},
      {"1..3", {1, 0, 3}},             {"+.-.1", {0, 0, 1}},        {"-1.2.3", {0, 2, 3}},
      {"4294967295.4294967296.7", {4294967295u, 0, 7}},             {"", {0, 0, 0}},
      {" 1.2.3", {0, 2, 3}},           {"1.2.3 ", {1, 2, 0}},       {"++1.2.3", {0, 2, 3}},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parse_semver(text), version) << '"' << text << '"';
}

TEST(UpdateCheckVersions, VersionsBetween) {
  // The running version is excluded and the offered one included.
  EXPECT_EQ(versions_between("0.5.48", "0.5.50"), (std::vector<std::string>{"0.5.49", "0.5.50"}));
  EXPECT_EQ(versions_between("0.5.48", "0.5.+50"), (std::vector<std::string>{"0.5.49", "0.5.50"}))
      << "within a line the texts are made from the numbers";
  // Once major or minor differs, the versions in between cannot be counted, so the list holds just
  // the offered text.
  EXPECT_EQ(versions_between("0.5.48", "1.0.0"), (std::vector<std::string>{"1.0.0"}));
  EXPECT_EQ(versions_between("0.5.48", "0.5.48"), std::vector<std::string>{});
  // Patches compare as numbers: 9 is below 48, although "9" sorts after "48" as text.
  EXPECT_EQ(versions_between("0.5.48", "0.5.9"), std::vector<std::string>{});
  EXPECT_EQ(versions_between("0.5.48", "0.5.49-rc.1"), std::vector<std::string>{});
  // "48-rc.2" reads as patch 0, so the count starts at 1 and ends at 2.
  EXPECT_EQ(versions_between("0.5.48-rc.2", "0.5.2"), (std::vector<std::string>{"0.5.1", "0.5.2"}));
  EXPECT_EQ(versions_between("0.5.48", "bogus"), std::vector<std::string>{"bogus"}) << "another line: 0.0.0";
  // The upper end is the largest 32-bit number. Counting must stop there without stepping past it,
  // where the value would wrap to 0.
  EXPECT_EQ(versions_between("0.5.4294967294", "0.5.4294967295"), std::vector<std::string>{"0.5.4294967295"});
}

}  // namespace
}  // namespace app::update_check
