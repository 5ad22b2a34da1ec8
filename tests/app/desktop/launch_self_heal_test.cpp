// Self-heal at launch against a scratch Cellar and Applications folder holding shim
// builds (scripts that answer --version and, when started, leave a mark): which build
// takes over (the newest, of any other version, older ones too), how versions are
// ordered, how the Applications copy is refreshed without ever being half-replaced, and
// a hand-over that starts the build only after the process it waits for has gone.
#include "app/desktop/launch_self_heal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/settings/scratch.h"
#include "platform/headless/harness.h"

namespace app::self_heal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

// A build that reports `version` (nothing at all for "fails") and, started otherwise,
// writes "started" into `mark`.
std::string shim_build(std::string_view version, const fs::path& mark = "/dev/null") {
  // The "fails" build exits with 3 and prints nothing. Any other build prints its version after
  // the program name and exits before it reaches the line that writes the mark.
  const std::string answer = version == "fails" ? "exit 3" : "echo 'kestrelon-app " + std::string(version) + "'; exit 0";
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then " + answer + "; fi\necho started > '" + mark.string() + "'\n";
}

// A scratch machine for one test: a Cellar, an Applications folder and inputs that point only at
// them. Paths are handed out before anything exists there, so a test decides which builds and
// copies are present.
class Scene {
 public:
  Scene() {
    // The version every build is measured against: 0.5.47 is older, 0.5.49 newer and 0.5.48 the
    // same.
    inputs_.running_version = "0.5.48";
    // The places name only scratch paths apart from the real cp, so an installation on the machine
    // is not considered. No brew exists at its path until a test writes one.
    inputs_.places = platform::host::AppPlaces{
        .cellars = {cellar()},
        .brews = {root_.path() / "no-brew"},
        .caskrooms = {},
        .applications = {apps() / "kestrelon-app", apps() / "KestrelOn-app"},
        .build_names = {"bin/kestrelon-app"},
        .copy_program = "/bin/cp",
    };
    // Lies in neither the Cellar nor Applications; tests that care where the process runs from
    // change it with run_from.
    inputs_.executable = root_.path() / "elsewhere" / "kestrelon-app";
  }

  fs::path cellar() const { return root_.path() / "Cellar" / "kestrelon-app"; }
  fs::path apps() const { return root_.path() / "Applications"; }
  fs::path mark(std::string_view name) const { return root_.path() / std::string(name); }

  // The folder name and the reported version are given apart, so a test can make them disagree.
  // Each build gets a mark named after its folder, such as "0.5.49.started", which tells the
  // builds apart once one has run.
  fs::path add_build(std::string_view folder, std::string_view version) {
    return root_.write(cellar() / std::string(folder) / "bin" / "kestrelon-app",
                       shim_build(version, mark(std::string(folder) + ".started")), true);
  }
  // Its mark is /dev/null, so starting the copy would leave no trace.
  void add_apps_copy(std::string_view version) { root_.write(apps() / "kestrelon-app", shim_build(version), true); }
  void run_from(const fs::path& executable) { inputs_.executable = executable; }

  HealInputs& inputs() { return inputs_; }
  const TempFolder& root() const { return root_; }

 private:
  TempFolder root_;
  HealInputs inputs_;
};

TEST(SelfHeal, HandsOverToTheNewestCellarBuildOfAnyOtherVersion) {
  // Each case lists the builds in the Cellar and the folder that should win; with no folder the
  // outcome is NoAction.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> builds;  // folder, reported version
    std::optional<std::string> handoff;                       // the folder handed over to
  };
  // 0.5.49 beats 0.5.9 because 49 is more than 9, though as text it sorts first. In the fifth case
  // 0.6.0 drops out since it answers nothing, and "latest" drops out by its folder name although
  // it reports 0.9.0, which leaves 0.5.47.
  const std::vector<Case> cases = {
      {"numeric, not text, order", {{"0.5.9", "0.5.9"}, {"0.5.49", "0.5.49"}}, "0.5.49"},
      {"an older build alone takes over too", {{"0.5.47", "0.5.47"}}, "0.5.47"},
      {"the older of two builds that are not this one", {{"0.5.46", "0.5.46"}, {"0.5.47", "0.5.47"}}, "0.5.47"},
      {"a version that is no strict semantic version is a candidate", {{"0.7.0", "0.7.x"}, {"0.5.47", "0.5.47"}},
       "0.7.0"},
      {"failing and non-version folders are no candidates",
       {{"0.6.0", "fails"}, {"latest", "0.9.0"}, {"0.5.47", "0.5.47"}},
       "0.5.47"},
      {"nothing in the Cellar", {}, std::nullopt},
      {"a build that answers nothing", {{"0.6.0", "fails"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Scene scene;
    // Made even for a case without builds: an empty Cellar is not the same as none, which would
    // lead to asking the package manager.
    fs::create_directories(scene.cellar());
    for (const auto& [folder, version] : c.builds) scene.add_build(folder, version);
    HealOutcome expected = NoAction{};
    if (c.handoff) {
      const auto build =
          std::find_if(c.builds.begin(), c.builds.end(), [&](const auto& b) { return b.first == *c.handoff; });
      // The hand-over carries the version the build reported and not its folder name: for folder
      // 0.7.0 that is 0.7.x.
      expected = Handoff{scene.cellar() / *c.handoff / "bin" / "kestrelon-app", build->second};
    }
    EXPECT_EQ(check_and_heal(scene.inputs()), expected) << c.name;
  }
}

TEST(SelfHeal, SemverCmpComparesTheNumbersItCanRead) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  // Parts that cannot be read as numbers drop out and the rest are compared in turn. "0.5.49-rc.1"
  // loses "49-rc" and equals 0.5.1, and "-1.2" is left with 2. "4294967296.1" equals 1, as its
  // first part is one more than 32 bits can hold. When one list is the start of the other, the
  // shorter is less, so 1.2 comes before 1.2.0.
  const std::vector<Case> cases = {
      {"1.2", "1.2.0", std::strong_ordering::less},         {"1.10.0", "1.9.9", std::strong_ordering::greater},
      {"1.2.x", "1.2", std::strong_ordering::equal},         {"+1.2", "1.2", std::strong_ordering::equal},
      {"0.5.49-rc.1", "0.5.1", std::strong_ordering::equal}, {"4294967296.1", "1", std::strong_ordering::equal},
      {"0.5.9", "0.5.48", std::strong_ordering::less},       {"dev", "", std::strong_ordering::equal},
      {"-1.2", "2", std::strong_ordering::equal},            {"0.5.48", "0.5.47", std::strong_ordering::greater},
  };
  for (const auto& c : cases) EXPECT_EQ(semver_cmp(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(SelfHeal, AsksThePackageManagerOnlyWhenNoCellarFolderIsAtAFixedPlace) {
  Scene scene;
  const fs::path named = scene.root().path() / "elsewhere-cellar";
  // The scene's own Cellar folder is never made here, so the build can be found only through the
  // answer of brew.
  scene.root().write(named / "0.5.50" / "bin" / "kestrelon-app", shim_build("0.5.50"), true);
  // The shim answers only to the exact arguments "--cellar kestrelon-app", so another question
  // gets no path.
  scene.inputs().places.brews = {scene.root().write(
      "brew", "#!/bin/sh\n[ \"$1 $2\" = '--cellar kestrelon-app' ] && echo '" + named.string() + "'\n", true)};
  EXPECT_EQ(check_and_heal(scene.inputs()), (HealOutcome{Handoff{named / "0.5.50/bin/kestrelon-app", "0.5.50"}}));
  // A brew that cannot be run gives no Cellar and no error.
  EXPECT_EQ(brew_cellar_via(scene.root().path() / "no-such-brew"), std::nullopt);
}

TEST(SelfHeal, RefreshesAStaleApplicationsCopyOnlyWhenTheCellarBuildIsThisOne) {
  // A refresh needs the running program to be the Cellar build and the copy to be absent or of
  // another version. The other cases each break one of these conditions.
  struct Case {
    const char* name;
    std::optional<std::string> apps_version;
    std::string run_from;  // "cellar", "apps", "dev tree", "none"
    bool refresh;
  };
  const Case cases[] = {
      {"stale copy, run from the Cellar", "0.5.47", "cellar", true},
      {"missing copy", std::nullopt, "cellar", true},
      {"copy up to date", "0.5.48", "cellar", false},
      {"this process is the copy", "0.5.47", "apps", false},
      {"a build tree's program is left alone", "0.5.47", "dev tree", false},
      {"the program cannot be found", "0.5.47", "none", false},
  };
  for (const auto& c : cases) {
    Scene scene;
    // The build has the running version, so no hand-over comes first and the refresh decision can
    // be seen by itself.
    const fs::path build = scene.add_build("0.5.48", "0.5.48");
    if (c.apps_version) scene.add_apps_copy(*c.apps_version);
    const std::string run = c.run_from;
    if (run == "cellar") scene.run_from(build);
    if (run == "apps") scene.run_from(scene.apps() / "kestrelon-app");
    if (run == "none") scene.inputs().executable.reset();
    if (run == "dev tree") {
      // A CMakeCache.txt in a folder above the program is what marks it as part of a build tree.
      scene.root().write("tree/CMakeCache.txt", "");
      scene.run_from(scene.root().path() / "tree" / "app" / "kestrelon-app");
    }
    const HealOutcome expected = c.refresh ? HealOutcome{RefreshApplications{build, "0.5.48"}} : HealOutcome{NoAction{}};
    EXPECT_EQ(check_and_heal(scene.inputs()), expected) << c.name;
  }
  // Even a much newer Cellar build does not take over from a program in a build tree, so a
  // developer's own build keeps running.
  Scene newer_in_tree;
  newer_in_tree.add_build("0.5.99", "0.5.99");
  newer_in_tree.root().write("tree/CMakeCache.txt", "");
  newer_in_tree.run_from(newer_in_tree.root().path() / "tree" / "app" / "kestrelon-app");
  EXPECT_EQ(check_and_heal(newer_in_tree.inputs()), HealOutcome{NoAction{}});
}

TEST(SelfHeal, RefreshVerifiesTheCopyBeforeItReplacesTheOldOne) {
  // Each case spoils one step of the refresh: the version the copied file reports, or the copying
  // itself.
  struct Case {
    const char* name;
    std::string source_version;
    std::string copy_program;  // empty: the real one
    std::string error_start;   // empty: success
  };
  const Case cases[] = {
      {"good copy", "0.5.48", "", ""},
      {"copy that reports another version", "0.5.40", "", "copy finished but "},
      {"copy program failing", "0.5.48", "#!/bin/sh\nexit 4\n", "copy "},
  };
  for (const auto& c : cases) {
    Scene scene;
    // The folder always says 0.5.48 while the program reports source_version. In the second case
    // the copy itself works and only asking it for its version shows 0.5.40.
    const fs::path source = scene.add_build("0.5.48", c.source_version);
    scene.add_apps_copy("0.5.47");
    // An old copy under the other spelling, which a successful refresh has to clear away.
    scene.root().write(scene.apps() / "KestrelOn-app", shim_build("0.5.46"), true);
    // Replaces cp by a script that exits with 4 and copies nothing.
    if (!c.copy_program.empty()) scene.inputs().places.copy_program = scene.root().write("cp", c.copy_program, true);
    const auto refreshed = refresh_applications_now(scene.inputs().places, source, "0.5.48");
    const auto& places = scene.inputs().places;
    if (c.error_start.empty()) {
      ASSERT_TRUE(refreshed) << c.name << ": " << refreshed.error();
      EXPECT_EQ(*refreshed, "refreshed " + (scene.apps() / "kestrelon-app").string() + " → v0.5.48 from " + source.string());
      EXPECT_EQ(read_apps_version(places), "0.5.48") << c.name;
      EXPECT_FALSE(fs::exists(scene.apps() / "KestrelOn-app")) << "the other spelling goes";
    } else {
      ASSERT_FALSE(refreshed) << c.name;
      EXPECT_TRUE(refreshed.error().starts_with(c.error_start)) << refreshed.error();
      // Still 0.5.47, so the old copy was not touched before the new one had passed its check.
      EXPECT_EQ(read_apps_version(places), "0.5.47") << c.name << ": the old copy stays whole";
    }
    // A staged copy has a name that starts with a dot. None may remain after success or after
    // either failure.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scene.apps())) left.push_back(entry.path().filename().string());
    for (const auto& name : left) EXPECT_FALSE(name.starts_with(".")) << c.name << ": staged copy left behind: " << name;
  }

  // When the Applications entry is a symlink, the refresh succeeds with a message and changes
  // nothing. Replacing the link would cut the tie to the package manager's build.
  Scene linked;
  const fs::path source = linked.add_build("0.5.48", "0.5.48");
  fs::create_directories(linked.apps());
  fs::create_symlink(source, linked.apps() / "kestrelon-app");
  const auto left_alone = refresh_applications_now(linked.inputs().places, source, "0.5.48");
  ASSERT_TRUE(left_alone);
  EXPECT_NE(left_alone->find(" is a symlink — leaving brew-managed link alone (expecting v0.5.48)"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(linked.apps() / "kestrelon-app"));
}

TEST(SelfHeal, ScriptQuotesThePathExactly) {
  // Inside single quotes the shell cannot escape a quote, so each one becomes '\'' (close, a
  // literal quote, open again): it's turns into it'\''s.
  const std::string script = handoff_script(42, "/Cellar/it's here/bin/kestrelon-app");
  EXPECT_NE(script.find("\nPARENT=42\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\nSOURCE='/Cellar/it'\\''s here/bin/kestrelon-app'\n"), std::string::npos) << script;
  // The trap has to come first, since a signal that arrives before it could still end the script.
  EXPECT_TRUE(script.starts_with("trap '' HUP TERM INT PIPE USR1 USR2 CHLD\n"));
}

// Looks every 20 ms until the limit and once more after it, so a file that appears during the last
// sleep still counts.
bool appears_within(const fs::path& file, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return fs::exists(file);
}

// A stand-in for this process: the hand-over waits for it to end.
pid_t start_watched() {
  // The child becomes a long sleep that ends only when end_watched kills it. If the exec fails it
  // leaves through _exit, so it never runs the rest of the test program.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "1000", nullptr);
    ::_exit(127);
  }
  return pid;
}

// The kill alone is not enough: until waitpid reaps the child its pid still exists as a zombie,
// and a process waiting for the pid to vanish could go on waiting.
void end_watched(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(SelfHeal, LaunchHandsOverToTheNewestBuildOnceThisProcessHasEnded) {
  Scene scene;
  scene.add_build("0.5.47", "0.5.47");
  scene.add_build("0.5.49", "0.5.49");
  const pid_t watched = start_watched();
  // The hand-over now waits for the sleeping child and not for the test program, so the test
  // chooses when the wait ends.
  scene.inputs().handoff.watched = watched;

  auto harness = platform::headless::Harness::create(platform::Builder{}, platform::AppConfig{});
  harness->start();
  heal_at_launch(harness->app(), scene.inputs());
  // Runs the application's loop until it has been asked to exit, for at most 5 s.
  EXPECT_TRUE(harness->run_until([&] { return harness->exit_code().has_value(); }, 5s));
  EXPECT_EQ(harness->exit_code(), 0) << "asked to end once the hand-over started";

  // Has to be checked before end_watched, because after it the build is free to start.
  EXPECT_FALSE(fs::exists(scene.mark("0.5.49.started"))) << "started while the watched process still runs";
  end_watched(watched);
  EXPECT_TRUE(appears_within(scene.mark("0.5.49.started"), 10s)) << "the newest build was never started";
  // Checked once the newest build has left its mark, so the script has already made its choice.
  EXPECT_FALSE(fs::exists(scene.mark("0.5.47.started"))) << "only the newest build starts";
}

TEST(SelfHeal, LaunchKeepsRunningWhenTheHandOverCannotStart) {
  Scene scene;
  scene.add_build("0.5.49", "0.5.49");
  // A shell that does not exist makes the spawn fail, although 0.5.49 was a valid build to hand
  // over to.
  scene.inputs().handoff.shell = scene.root().path() / "no-shell";
  auto harness = platform::headless::Harness::create(platform::Builder{}, platform::AppConfig{});
  harness->start();
  heal_at_launch(harness->app(), scene.inputs());
  harness->run_until_idle();
  // No exit code means the application was not asked to end; otherwise the user would be left with
  // no running program.
  EXPECT_EQ(harness->exit_code(), std::nullopt);

  // The same failure seen directly: the call returns an error with a fixed start, which
  // heal_at_launch does not pass to its caller.
  const auto failed = spawn_detached_handoff("/x", "0.5.49", scene.inputs().handoff);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("spawn detached handoff failed: ")) << failed.error();
}

TEST(SelfHeal, LaunchWithOnlyAnOlderCellarBuildHandsOverToIt) {
  Scene scene;
  // The only build is older than the running 0.5.48, and there is no newer one to prefer. The
  // whole launch path must still end this process and start that build.
  scene.add_build("0.5.47", "0.5.47");
  const pid_t watched = start_watched();
  scene.inputs().handoff.watched = watched;
  auto harness = platform::headless::Harness::create(platform::Builder{}, platform::AppConfig{});
  harness->start();
  heal_at_launch(harness->app(), scene.inputs());
  EXPECT_TRUE(harness->run_until([&] { return harness->exit_code().has_value(); }, 5s));
  EXPECT_EQ(harness->exit_code(), 0);
  end_watched(watched);
  EXPECT_TRUE(appears_within(scene.mark("0.5.47.started"), 10s)) << "the older build was never started";
}

}  // namespace
}  // namespace app::self_heal
