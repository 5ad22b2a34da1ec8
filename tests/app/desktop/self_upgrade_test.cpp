// The self-upgrade with a shim package manager in a scratch prefix: the steps it runs
// and in which environment, the outcome table (the final step's status × what is
// installed afterwards), the page's live progress and the install log through the
// command dispatcher, the hand-over to the new build, and a stop that ends the package
// manager's whole process group.
#include "app/desktop/self_upgrade.h"
#include "base/line_splitter.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands/dispatcher.h"
#include "app/run.h"
#include "app/settings/scratch.h"
#include "app/desktop/install_log.h"
#include "platform/headless/harness.h"
#include "support/process_state.h"

namespace app::self_upgrade {
namespace {

using test_support::is_running;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::TempFolder;

// Makes a shell script that plays an installed build. Asked for --version it prints its version
// and leaves no trace; started in any other way it creates the mark file, which is how a test
// learns which build was launched.
std::string shim_build(std::string_view version, const fs::path& mark) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'kestrelon-app " + std::string(version) +
         "'; exit 0; fi\necho started > '" + mark.string() + "'\n";
}

bool appears_within(const fs::path& file, std::chrono::seconds limit) {
  // Polls every 20 ms on the steady clock, which changes to the system time do not affect. The
  // check after the loop still catches a file that appeared during the last sleep.
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return fs::exists(file);
}


// How the final step behaves.
struct Final {
  std::string exit = "exit 0";       // its last command
  std::optional<std::string> installs;  // the version it puts in the Cellar
  bool replaces_running = false;        // and it takes this build's folder away
  // Not empty: the application is a cask, whose folder holds "0.5.48" and ".metadata"
  // before the step and these version folders after it.
  std::vector<std::string> cask_entries = {};
};

constexpr std::string_view kFetchUpdates = "echo '==> Fetching updates'";
constexpr std::string_view kVersion = "echo 'Homebrew 4.4.0'";

// A prefix with the package manager's shim at bin/brew and this build in its Cellar.
class Prefix {
 public:
  // Writes the whole scratch installation to disk and fills the state that points at it. The step
  // texts are pasted into the shim here, so the views need to live only as long as this
  // constructor runs.
  explicit Prefix(const Final& final_step, std::string_view update_step = kFetchUpdates,
                  std::string_view version_step = kVersion) {
    const fs::path cellar = prefix() / "Cellar" / "kestrelon-app";
    root_.write(cellar / "0.5.48" / "bin" / "kestrelon-app", shim_build("0.5.48", mark("0.5.48")), true);
    // Collects shell text that runs inside the shim's upgrade branch, not now. The removal of the
    // running build comes first and the new files follow, so afterwards only the new build is left
    // in the Cellar.
    std::string install;
    if (final_step.replaces_running) install += "rm -rf '" + (cellar / "0.5.48").string() + "'\n";
    const fs::path caskroom = prefix() / "Caskroom" / "kestrelon-app-release";
    if (!final_step.cask_entries.empty()) {
      fs::create_directories(caskroom / "0.5.48");
      fs::create_directories(caskroom / ".metadata");
    }
    for (const auto& entry : final_step.cask_entries) install += "mkdir -p '" + (caskroom / entry).string() + "'\n";
    if (final_step.installs) {
      const fs::path build = cellar / *final_step.installs / "bin" / "kestrelon-app";
      // The quoted 'BUILD' delimiter stops the outer shell from expanding the "$1" of the nested
      // script. The file that cat creates is not executable, hence the chmod.
      install += "mkdir -p '" + build.parent_path().string() + "' && cat > '" + build.string() + "' <<'BUILD'\n" +
                shim_build(*final_step.installs, mark(*final_step.installs)) + "BUILD\nchmod +x '" + build.string() +
                "'\n";
    }
    // The shim logs arguments, HOMEBREW_PREFIX and PATH before it branches, so even a call that
    // hangs is on record. Its doctor fails with status 1 and prints an invalid byte and a CRLF
    // ending. In the last branch a call that names neither the app nor the cask, such as "install
    // kestrelon", exits 0 early; the others install the prepared files and end with the final
    // step's command.
    root_.write(prefix() / "bin" / "brew",
                "#!/bin/sh\n"
                "echo \"$* | $HOMEBREW_PREFIX | $PATH\" >> '" + calls_file().string() + "'\n"
                "case \"$1\" in\n"
                "  --version) " + std::string(version_step) + " ;;\n"
                "  tap) [ $# -eq 1 ] && echo 'homebrew/core' ;;\n"
                "  doctor) echo 'Your system is ready to brew.'; printf 'odd \\377 byte\\r\\n'; "
                "echo 'Warning: doctor grumbles' >&2; exit 1 ;;\n"
                "  update) " + std::string(update_step) + " ;;\n"
                "  upgrade|install)\n"
                "    [ \"$2\" = kestrelon-app ] || [ \"$3\" = kestrelon-app-release ] || exit 0\n"
                "    echo '==> Downloading kestrelon-app'\n"
                "    echo '==> Pouring kestrelon-app--0.5.49.bottle.tar.gz' >&2\n"
                "    printf 'no line end'\n" + install + "    " + final_step.exit + " ;;\n"
                "esac\n",
                true);
    state_.install.running_version = "0.5.48";
    state_.install.executable = cellar / "0.5.48" / "bin" / "kestrelon-app";
    state_.install.places = platform::host::AppPlaces{
        .cellars = {cellar}, .brews = {prefix() / "bin" / "brew"},
        .caskrooms = final_step.cask_entries.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{caskroom},
        .applications = {},
        .build_names = {"bin/kestrelon-app"}, .copy_program = "/bin/cp"};
    state_.tap_url = "https://example.invalid/tap.git";
    state_.log_root = root_.path();
    // A sleeping child plays the application process that the hand-over waits for. It lets a test
    // end "the application" without ending itself.
    watched_ = ::fork();
    if (watched_ == 0) {
      ::execl("/bin/sleep", "sleep", "1000", nullptr);
      ::_exit(127);
    }
    state_.install.handoff.watched = watched_;
  }
  ~Prefix() { end_watched(); }

  void end_watched() {
    // The guard makes a second call harmless and covers a failed fork. kill with 0 would signal
    // the test's own process group, and with -1 every process it may signal.
    if (watched_ <= 0) return;
    ::kill(watched_, SIGKILL);
    ::waitpid(watched_, nullptr, 0);
    // Once reaped, the pid may be given to another process, so it is forgotten here and the
    // destructor cannot signal a stranger.
    watched_ = -1;
  }

  fs::path prefix() const { return root_.path() / "prefix"; }
  fs::path mark(std::string_view version) const { return root_.path() / (std::string(version) + ".started"); }
  fs::path calls_file() const { return root_.path() / "calls"; }
  const TempFolder& root() const { return root_; }

  // The arguments of each package-manager run, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> args;
    // Without a calls file the shim has never run, and the result is an empty list instead of a
    // read error.
    std::istringstream lines(fs::exists(calls_file()) ? read_text(calls_file()) : "");
    for (std::string line; std::getline(lines, line);) args.push_back(line.substr(0, line.find(" | ")));
    return args;
  }
  // Takes a zero-based call index and returns what follows the first separator, the prefix and
  // PATH still joined by " | ". The index must be that of a recorded call.
  std::string call_environment(std::size_t index) const {
    std::istringstream lines(read_text(calls_file()));
    std::string line;
    for (std::size_t i = 0; i <= index; ++i) std::getline(lines, line);
    return line.substr(line.find(" | ") + 3);
  }

  // Gives out the state itself, so a test can change it before it starts the upgrade.
  UpgradeState& state() { return state_; }

 private:
  TempFolder root_;
  UpgradeState state_;
  pid_t watched_ = -1;
};

TEST(SelfUpgrade, OutcomeFollowsTheLastStepAndWhatIsInstalledAfterwards) {
  struct Case {
    const char* name;
    Final final_step;
    std::optional<std::string> error;    // none: done
    bool warned;
    std::optional<std::string> handoff;  // the Cellar build handed over to
  };
  const std::string cask_failed = "brew upgrade --cask kestrelon-app-release exited with code 1";
  // The table separates what the last step reported from what it left on disk. With status 1 and
  // 0.5.47 added, the upgrade is an error while 0.5.48 is still there, but done with a warning
  // once 0.5.48 has been removed. For the cask, a new 0.5.47 folder counts as a change, whereas
  // creating the existing 0.5.48 again changes nothing.
  const Case cases[] = {
      {"upgraded", {"exit 0", "0.5.49"}, std::nullopt, false, "0.5.49"},
      {"failed, but a newer build arrived", {"exit 1", "0.5.49"}, std::nullopt, true, "0.5.49"},
      {"failed, but an older build replaced this one", {"exit 1", "0.5.47", true}, std::nullopt, true, "0.5.47"},
      {"failed, an older build beside this newer one", {"exit 1", "0.5.47"},
       "brew upgrade kestrelon-app exited with code 1", false, std::nullopt},
      {"failed, nothing new", {"exit 1", std::nullopt}, "brew upgrade kestrelon-app exited with code 1", false,
       std::nullopt},
      {"killed by a signal", {"kill -9 $$", std::nullopt}, "brew upgrade kestrelon-app exited with code -1", false,
       std::nullopt},
      // The last step's success decides: the newest Cellar build, this one, is started.
      {"succeeded, nothing new", {"exit 0", std::nullopt}, std::nullopt, false, "0.5.48"},
      {"cask failed, but an older version arrived", {"exit 1", std::nullopt, false, {"0.5.47"}}, std::nullopt, true,
       std::nullopt},
      {"cask failed, nothing but this version", {"exit 1", std::nullopt, false, {"0.5.48"}}, cask_failed, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets its own prefix, as the steps change the installed files.
    Prefix prefix(c.final_step);
    std::vector<std::string> lines;
    const auto done = upgrade(prefix.state(), [&](std::string_view line) { lines.emplace_back(line); }, {});
    if (c.error) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error().to_json().dump(), platform::Json({{"kind", "parse"}, {"detail", *c.error}}).dump()) << c.name;
      continue;
    }
    ASSERT_TRUE(done) << c.name << ": " << done.error().message();
    ASSERT_FALSE(lines.empty());
    if (c.handoff) {
      EXPECT_TRUE(lines.back().starts_with("scheduled Cellar handoff → " +
                                           (prefix.prefix() / "Cellar/kestrelon-app" / *c.handoff / "bin/kestrelon-app")
                                               .string()))
          << c.name << ": " << lines.back();
    }
    // The warning is expected as the last line but one, because one more line follows it. That
    // holds for the cask case too, where the text of the last line is not checked.
    const bool warned = lines.size() >= 2 && lines[lines.size() - 2].starts_with("warning: brew exited with code 1 but ");
    EXPECT_EQ(warned, c.warned) << c.name;
  }
}

TEST(SelfUpgrade, RunsTheStepsInOrderInThePrefixsEnvironment) {
  Prefix prefix({"exit 0", "0.5.49"});
  ASSERT_TRUE(upgrade(prefix.state(), [](std::string_view) {}, {}));
  // The prefix has neither the tap's folder nor a Cellar folder for the tool, so the tap is added
  // with its address and the tool is installed, not upgraded. doctor exits with 1 in the shim, and
  // the steps after it still run.
  EXPECT_EQ(prefix.calls(), (std::vector<std::string>{"--version", "tap", "doctor",
                                                      "tap kestrelon/tap https://example.invalid/tap.git",
                                                      "trust kestrelon/tap", "update", "install kestrelon",
                                                      "upgrade kestrelon-app"}));
  const std::string p = prefix.prefix().string();
  // Call 2 is doctor. The PATH begins with the prefix's own bin folder, followed by a fixed list
  // of system folders.
  EXPECT_EQ(prefix.call_environment(2), p + " | " + p + "/bin:/usr/bin:/bin:/usr/sbin:/sbin");

  // With the tap present and the tool's formula installed: no tap step, an upgrade.
  Prefix tapped({"exit 0", "0.5.49"});
  fs::create_directories(tapped.prefix() / "Library/Taps/kestrelon/tap");
  fs::create_directories(tapped.prefix() / "Cellar/kestrelon");
  ASSERT_TRUE(upgrade(tapped.state(), [](std::string_view) {}, {}));
  const auto calls = tapped.calls();
  // Leaves out the first two calls, --version and tap, and compares the steps from doctor on.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
            (std::vector<std::string>{"doctor", "trust kestrelon/tap", "update", "upgrade kestrelon",
                                      "upgrade kestrelon-app"}));
}

TEST(SelfUpgrade, NotInstalledByThePackageManagerRunsNothing) {
  Prefix prefix({"exit 0", "0.5.49"});
  // Both signs of an installation go: the Cellar folder is deleted and the executable lies outside
  // the prefix. The shim itself stays in place, so the empty call list shows that not even
  // --version was asked.
  fs::remove_all(prefix.prefix() / "Cellar");
  prefix.state().install.executable = prefix.root().path() / "elsewhere" / "kestrelon-app";
  const auto done = upgrade(prefix.state(), [](std::string_view) {}, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), tool::CliError::parse("not a Homebrew install").message());
  EXPECT_TRUE(prefix.calls().empty());
}

TEST(SelfUpgrade, PhasesAndLines) {
  // The match ignores case and leading text, as "==> DOWNLOADING x" shows. A line with no known
  // word falls back to "working".
  const std::pair<const char*, const char*> rows[] = {
      {"==> DOWNLOADING x", "downloading"}, {"Fetching y", "downloading"},  {"   Compiling z v1", "compiling"},
      {"==> Pouring a", "installing"},      {"Linking /opt", "installing"}, {"nothing to see", "working"},
  };
  for (const auto& [line, phase] : rows) EXPECT_EQ(phase_of(line), phase) << line;

  base::LineSplitter splitter;
  std::vector<std::string> lines;
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  splitter.push("one\r\ntw", keep);
  // 0xff can never occur in UTF-8 and turns into U+FFFD. The bytes e2 82 are only the start of a
  // character, so they must be kept until the next push brings ac and completes the euro sign.
  splitter.push("o \xff\n\xe2\x82", keep);  // a character split across reads
  splitter.push("\xac end", keep);
  // The last line has no line feed, so only finish hands it over.
  splitter.finish(keep);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two \xef\xbf\xbd", "\xe2\x82\xac end"}));
}

// The application's command table on the headless platform with this prefix's state.
struct Page {
  explicit Page(Prefix& prefix) {
    platform::Builder builder;
    builder.manage<UpgradeState>(prefix.state());
    // The runtime can be used here because its default initializer has run before the
    // constructor's body.
    builder.on_command(commands::Dispatcher(commands::app_commands(), runtime));
    platform::AppConfig config;
    config.windows = {platform::WindowRecord{.label = "main"}};
    harness = platform::headless::Harness::create(std::move(builder), std::move(config));
    harness->start();
  }
  // The body runs before any member is destroyed, so the runtime is shut down while the harness
  // still exists.
  ~Page() { runtime->shutdown(); }

  std::vector<platform::Json> progress() const {
    std::vector<platform::Json> events;
    for (const auto& message : harness->window("main")->messages) {
      // The page's messages hold events and command answers in one sequence; get_if gives null for
      // the other kinds, which are skipped.
      const auto* event = std::get_if<platform::PageEvent>(&message);
      if (event != nullptr && event->event == "app_upgrade:progress") events.push_back(event->payload);
    }
    return events;
  }

  std::shared_ptr<commands::AsyncRuntime> runtime =
      std::make_shared<commands::AsyncRuntime>(commands::AsyncRuntime::Threads{1, 1});
  std::unique_ptr<platform::headless::Harness> harness;
};

TEST(SelfUpgrade, PageSeesEveryPrintedLineLiveAndTheNewBuildStartsAfterThisProcess) {
  Prefix prefix({"exit 0", "0.5.49"});
  Page page(prefix);
  const auto answer = page.harness->call("main", "app_upgrade", platform::Json::object(), 60s);
  ASSERT_TRUE(answer) << answer.error().message;
  // There are two layers of result: the outer one says whether the call was answered at all, the
  // inner one whether the command succeeded. Success carries a JSON null.
  ASSERT_TRUE(*answer) << answer->error().dump();
  EXPECT_EQ(**answer, nullptr);

  const auto events = page.progress();
  std::vector<std::string> lines;
  for (const auto& event : events) lines.push_back(event["line"].get<std::string>());
  // These come from both of the shim's output streams: the doctor warning and the Pouring line are
  // written to standard error, the rest to standard output. The invalid byte arrives as U+FFFD and
  // the carriage return is gone.
  for (const char* printed : {"Your system is ready to brew.", "odd \xef\xbf\xbd byte", "Warning: doctor grumbles",
                              "==> Fetching updates", "==> Downloading kestrelon-app",
                              "==> Pouring kestrelon-app--0.5.49.bottle.tar.gz", "no line end"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), printed), lines.end()) << printed;
  }
  EXPECT_TRUE(lines.back().starts_with("scheduled Cellar handoff → ")) << lines.back();
  // Live: every line reached the page before the command's answer did.
  const auto& messages = page.harness->window("main")->messages;
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(std::holds_alternative<platform::PageAnswer>(messages.back()));
  // The answer is the single message that is not a progress event, so a message of any other kind
  // would break this count.
  EXPECT_EQ(messages.size(), events.size() + 1);
  EXPECT_EQ(events.front().dump().find(R"({"line":)"), 0u) << "line first, then phase";
  for (const auto& event : events) {
    if (event["line"] == "==> Downloading kestrelon-app") {
      EXPECT_EQ(event["phase"], "downloading");
    }
  }

  const auto log = install_log::current_log();
  ASSERT_TRUE(log);
  EXPECT_EQ(log->parent_path(), install_log::folder(prefix.root().path()));
  const std::string text = read_text(*log);
  // "→ failed" belongs to doctor, the one step here that exits with a status other than 0, so the
  // log records the failure although the upgrade goes on.
  for (const char* expected : {"$ brew doctor\n", "odd \xef\xbf\xbd byte\n", "Warning: doctor grumbles\n", "→ failed\n",
                               "$ brew upgrade kestrelon-app\n", "no line end\n", "scheduled Cellar handoff → "}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }

  // The hand-over waits for the process it watches (this one, in the application).
  EXPECT_FALSE(fs::exists(prefix.mark("0.5.49")));
  // Until now the mark was absent although the upgrade had already answered. Ending the watched
  // process is what lets the new build start.
  prefix.end_watched();
  EXPECT_TRUE(appears_within(prefix.mark("0.5.49"), 10s));
  EXPECT_FALSE(fs::exists(prefix.mark("0.5.48")));
}

TEST(SelfUpgrade, QuittingStopsARunningUpgradeAndItsPackageManager) {
  // The package manager hangs in the install log's first question or in a step.
  for (const std::string_view hanging : {"--version", "update"}) {
    SCOPED_TRACE(hanging);
    TempFolder pids;
    const fs::path pid_file = pids.path() / "hanging.pid";
    // The shell ignores SIGTERM, and its background sleep inherits that, so a polite request ends
    // neither. The recorded pid is that of the sleep, a child of the shim, so its end shows that
    // the stop reached beyond the direct child.
    const std::string never_ends = "trap '' TERM; sleep 1000 & echo $! > '" + pid_file.string() + "'; wait";
    Prefix prefix({"exit 0", "0.5.49"}, hanging == "update" ? std::string_view(never_ends) : kFetchUpdates,
                  hanging == "--version" ? std::string_view(never_ends) : kVersion);
    Page page(prefix);
    const auto call = page.harness->invoke("main", "app_upgrade");
    ASSERT_TRUE(call);
    // Nothing reaches the page's loop while the step runs: wait on the file itself.
    for (int i = 0; i < 1000 && !(fs::exists(pid_file) && fs::file_size(pid_file) > 0); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(pid_file) && fs::file_size(pid_file) > 0);
    const pid_t sleeper = std::stoi(read_text(pid_file));
    EXPECT_TRUE(page.harness->call("main", "platform_status", platform::Json{{"extra", false}}, 5s)) << "short commands still answer";

    end_chat_turns(page.harness->app(), QuitBudget(5s));  // what quitting does
    ASSERT_TRUE(page.harness->run_until([&] { return page.harness->answer(*call).has_value(); }, 20s));
    const auto answer = *page.harness->answer(*call);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().dump(), R"({"kind":"parse","detail":"app upgrade stopped"})");
    // Allows up to 500 × 10 ms, or 5 seconds, for the process to disappear after the command has
    // answered.
    for (int i = 0; i < 500 && is_running(sleeper); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(is_running(sleeper)) << "the package manager's group outlived the stop";
    const auto calls = prefix.calls();
    ASSERT_FALSE(calls.empty());
    // The shim records a call before it hangs, so the hanging call is itself the last entry. After
    // "update" an "install kestrelon" would otherwise follow.
    EXPECT_EQ(calls.back(), hanging) << "nothing ran after the stop";
  }
}

TEST(SelfUpgrade, RestartEndsTheApplicationInOrder) {
  Prefix prefix({"exit 0", std::nullopt});
  Page page(prefix);
  (void)page.harness->invoke("main", "app_restart");
  // No answer to the command is awaited; the exit code stays empty until the application has
  // ended, and the test waits for that.
  ASSERT_TRUE(page.harness->run_until([&] { return page.harness->exit_code().has_value(); }, 5s));
  EXPECT_EQ(page.harness->exit_code(), 0);
}

}  // namespace
}  // namespace app::self_upgrade
