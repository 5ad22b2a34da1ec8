// The Vezazarud probe and provider runner against shim programs the tests write: the
// probe's decision table, the Linux answers where no shim stands in, the runner's
// outcomes (missing provider, exit codes, time limit, stop), output cutting and the
// model-id check, the profiles pane, and the provider commands through the dispatcher.
#include "app/desktop/vezazarud.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"
#include "base/process.h"
#include "support/process_state.h"

namespace app::vezazarud::probe_test {
namespace {

using test_support::is_running;

using namespace std::chrono_literals;
using namespace app::vezazarud;
using platform::Json;
using test_support::ScopedEnv;
using test_support::TempFolder;

// A program that prints the files beside it byte for byte and exits with `code`.
struct Shims {
  TempFolder folder;

  // The text goes into side files and is sent with `cat`, so quotes, "\r\n" or a missing last line
  // feed in a case need no shell escaping. `extra` is shell code that runs before any output,
  // which lets a test delay the shim or leave a trace of its run.
  std::filesystem::path write(const std::string& name, const std::string& out, const std::string& err = "",
                              int code = 0, const std::string& extra = "") const {
    folder.write(name + ".out", out);
    folder.write(name + ".err", err);
    // `$0` is the path the shim was started by, so it finds its side files beside itself. The
    // closing `exit` sets the code, whatever `cat` returned.
    return folder.write(name, "#!/bin/sh\n" + extra + "cat \"$0.out\"; cat \"$0.err\" >&2; exit " + std::to_string(code) + "\n",
                        /*executable=*/true);
  }
  // A provider answering `status` and `models list --json` from its own files.
  std::filesystem::path provider(const std::string& status, int status_code, const std::string& models,
                                 const std::string& models_err, int models_code) const {
    // Each subcommand gets a shim of its own, because the two need separate output and exit codes.
    write("status", status, "", status_code);
    write("models", models, models_err, models_code);
    const std::filesystem::path dir = folder.path();
    // `exec` replaces the shell, so the inner shim's output and exit code become the provider's
    // own. A first argument other than these two ends with 9, so an unexpected question shows up
    // as a failure.
    return folder.write("vezazarud",
                        "#!/bin/sh\ncase \"$1\" in status) exec " + (dir / "status").string() + ";; models) exec " +
                            (dir / "models").string() + ";; esac\nexit 9\n",
                        true);
  }
};

// One row of the table: what the shims print and exit with, then the status expected from it.
// `installed` and `arm64` serve as input and as expectation. With `installed` false no provider is
// written, and the status and models fields go unused.
struct ProbeCase {
  std::string name;
  std::string memsize;
  std::string csrutil;
  std::string profiles;
  bool installed;
  std::string status;
  int status_code;
  std::string models;
  std::string models_err;
  int models_code;
  std::string pgrep;
  bool arm64;
  // expected
  std::uint32_t ram_gb;
  bool sip;
  bool enrolled;
  std::optional<std::string> version;
  // Unset means the count is unknown, which is not the same as 0, the answer for an empty listing.
  std::optional<std::uint32_t> local_models;
  bool daemon;
  // Compared in order, so a new blocker must be placed where the probe adds it.
  std::vector<std::string> blockers;
};

TEST(VezazarudProbe, DecisionTable) {
  // The sizes are 16 × 2^30 and 24 × 2^30 bytes, so the rows expect 16 and 24; of the two, 16
  // raises the "ram" blocker.
  const std::string gib16 = "17179869184\n";
  const std::string gib24 = "25769803776\n";
  const std::string sip_on = "System Integrity Protection status: enabled.\n";
  const std::string sip_off = "System Integrity Protection status: disabled.\n";
  // Several rows pin more than their name says. A leading "+" still reads as 24 GiB. "garbage" and
  // "0" give 0, and this unknown size raises no "ram" blocker, while a real 1 GiB does. "Vezazarud
  // 1.0" with a capital yields no version. A listing counts as unknown when its program exits 1,
  // when it writes to standard error or when the JSON is no array.
  const std::vector<ProbeCase> cases = {
      {"eligible", gib24, sip_on, "Enrolled via DEP: No\nMDM enrollment: Yes\n", true, "vezazarud 1.4.2\r\nok\n", 0,
       "[{\"id\":\"a\"},{\"id\":\"b\"}]", "", 0, "4242\n", true, 24, true, true, "1.4.2", 2, true, {}},
      {"x86 16 GiB no SIP", gib16, sip_off, "MDM enrollment: No\n", true, "vezazarud  2.0 \n", 0, "[]", "", 0, "", false,
       16, false, false, "2.0", 0, false, {"arm64", "ram", "sip"}},
      {"version only on line one", "+" + gib24, sip_on, "", true, "starting\nvezazarud 1.0\n", 3, "[1]", "", 1, "\n",
       true, 24, true, false, std::nullopt, std::nullopt, false, {}},
      {"warning spoils the listing", "garbage", sip_on, "", true, "Vezazarud 1.0\n", 0, "[1,2]", "warning: slow\n", 0,
       "", true, 0, true, false, std::nullopt, std::nullopt, false, {}},
      {"listing not an array", "1073741824", sip_on, "", true, "", 0, "{\"models\":[]}", "", 0, "", true, 1, true,
       false, std::nullopt, std::nullopt, false, {"ram"}},
      {"not installed", "0\n", "", "", false, "", 0, "", "", 0, "99\n", true, 0, false, false, std::nullopt,
       std::nullopt, false, {"sip"}},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps an earlier row's `pgrep.ran` from counting for this one.
    Shims shims;
    Sources sources;
    sources.arm64_build = c.arm64;
    // The pgrep shim exits 1 in each row, yet the first row expects a running daemon: the printed
    // pid decides, not the exit code. Its `touch` leaves the file that is looked for at the end of
    // the row. The space before 14.5 checks that the version is trimmed.
    sources.system = {.sw_vers = shims.write("sw_vers", " 14.5\n"),
                      .sysctl = shims.write("sysctl", c.memsize),
                      .csrutil = shims.write("csrutil", c.csrutil),
                      .profiles = shims.write("profiles", c.profiles),
                      .pgrep = shims.write("pgrep", c.pgrep, "", 1, "touch \"$0.ran\"\n")};
    sources.provider = c.installed ? shims.provider(c.status, c.status_code, c.models, c.models_err, c.models_code)
                                   : shims.folder.path() / "absent";
    const VezazarudStatus status = probe(sources);
    EXPECT_EQ(status.arm64, c.arm64);
    EXPECT_EQ(status.ram_gb, c.ram_gb);
    EXPECT_EQ(status.macos_version, "14.5");
    EXPECT_EQ(status.sip_enabled, c.sip);
    EXPECT_EQ(status.enrolled, c.enrolled);
    EXPECT_EQ(status.installed, c.installed);
    EXPECT_EQ(status.version, c.version);
    // The text is kept as printed even when the status command fails, as in the row with exit code
    // 3. Empty output from an installed provider is an empty text, not an unset one.
    EXPECT_EQ(status.status_text, c.installed ? std::optional(c.status) : std::nullopt);
    EXPECT_EQ(status.local_models, c.local_models);
    EXPECT_EQ(status.daemon_running, c.daemon);
    EXPECT_EQ(status.blockers, c.blockers);
    // Eligibility follows from the blockers alone; a missing enrollment or a stopped daemon does
    // not prevent it.
    EXPECT_EQ(status.eligible, c.blockers.empty());
    EXPECT_EQ(std::filesystem::exists(shims.folder.path() / "pgrep.ran"), c.installed)
        << "the process search runs only for an installed provider";
  }
}

TEST(VezazarudProbe, RecordKeysAndUnknowns) {
  Shims shims;
  Sources sources;
  // The sleep outlasts the 20 seconds allowed below, so the test passes only if the probe gives up
  // on this step by itself.
  sources.system = {.sw_vers = shims.folder.path() / "missing", .sysctl = shims.write("sysctl", "", "", 0, "sleep 30\n"),
                    .csrutil = shims.folder.path() / "missing", .profiles = shims.folder.path() / "missing"};
  const auto started = std::chrono::steady_clock::now();
  const Json page = probe(sources).to_json();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "a hanging step ends at its limit";
  // Comparing the dumped text fixes the key order as well as the names, and shows that unknown
  // values are written as null instead of being left out.
  EXPECT_EQ(page.dump(),
            R"({"arm64":false,"ramGb":0,"macosVersion":"","sipEnabled":false,"installed":false,"enrolled":false,)"
            R"("daemonRunning":false,"version":null,"statusText":null,"localModels":null,"eligible":false,)"
            R"("blockers":["arm64","sip"]})");
}

TEST(VezazarudProbe, LinuxAnswersWithoutShims) {
  Sources sources;  // no program set: this OS's own ways
  const VezazarudStatus status = probe(sources);
  EXPECT_GT(status.ram_gb + 0u, 0u) << "the kernel reports the memory size";
  EXPECT_FALSE(status.macos_version.empty());
  EXPECT_FALSE(status.sip_enabled) << "no integrity protection to report here";
  EXPECT_FALSE(status.enrolled);
  // Whether "arm64" or "ram" comes before it depends on the machine running the test, so only the
  // last entry is checked.
  EXPECT_EQ(status.blockers.back(), "sip");
}

// In the last case the text has 1 + 2 + 4 = 7 bytes, so keeping 5 would start at the second byte
// of "é"; the cut moves on by one and 4 bytes remain.
TEST(VezazarudTail, CutsAtTheFrontOnACharacter) {
  EXPECT_EQ(tail("abc", 3), "abc");
  const std::string exact(6144, 'x');
  EXPECT_EQ(tail(exact, 6144), exact);
  // Of these 10000 bytes the last 6144 are exactly the "b" run. The ellipsis and line feed come on
  // top of the limit, so the result is a little longer than 6144 bytes.
  const std::string big = std::string(3856, 'a') + std::string(6144, 'b');
  EXPECT_EQ(tail(big, 6144), "\u2026\n" + std::string(6144, 'b'));
  // "é" is two bytes: a cut inside it moves forward to the next character.
  EXPECT_EQ(tail("aé" + std::string(4, 'z'), 5), "\u2026\nzzzz");
}

TEST(VezazarudModelId, AcceptedAndRefused) {
  for (const std::string id : {"acme/llama-3.1-8b_instruct", "a", "A.B-c_d/9"}) EXPECT_TRUE(is_valid_model_id(id)) << id;
  // A leading space is refused, not trimmed, and a non-ASCII letter does not count as a letter
  // here.
  for (const std::string id : {"", "a b", " a", "a:b", "mod\u00e9le", "a;rm", "a\nb"}) {
    EXPECT_FALSE(is_valid_model_id(id)) << id;
  }
}

// A runner's provider: prints its arguments and PATH, or sleeps, as its first argument says.
class VezazarudRunner : public testing::Test {
 protected:
  VezazarudRunner() {
    sources_.system = {.sw_vers = shims_.write("sw_vers", "14.5"), .sysctl = shims_.write("sysctl", "0"),
                       .csrutil = shims_.write("csrutil", "enabled"), .profiles = shims_.write("profiles", ""),
                       .pgrep = shims_.write("pgrep", "")};
    // `hang` starts its sleep as a child and notes the pid, so tests can tell whether the
    // processes a provider started end with it. `status` answers at once, because a probe follows
    // each action.
    sources_.provider = shims_.folder.write(
        "vezazarud",
        "#!/bin/sh\ncase \"$1\" in\n"
        "  status) echo 'vezazarud 3.1';;\n"
        "  start) echo \"args: $*\"; echo \"PATH=$PATH\"; echo oops >&2; exit 0;;\n"
        "  stop) echo stopping; exit 4;;\n"
        "  models) echo \"model: $3\";;\n"
        "  hang) sleep 300 & echo $! > \"$0.child\"; wait;;\n"
        "esac\n",
        true);
  }
  Shims shims_;
  Sources sources_;
};

TEST_F(VezazarudRunner, Outcomes) {
  const auto started = run_cli(sources_, "vezazarud_start", {"start", "--all"}, 300s);
  EXPECT_TRUE(started.ok);
  // The PATH is a fixed list, not the one the test inherited. The empty line before "oops" is the
  // joining line feed, added although standard output already ended with one.
  EXPECT_EQ(started.output,
            "args: start --all\nPATH=/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin\n\noops\n")
      << "standard error follows standard output after a line feed";
  EXPECT_EQ(started.status.version, "3.1") << "a fresh probe follows the action";

  // Exit code 4 makes the action fail, but what was printed is still handed on.
  const auto stopped = run_cli(sources_, "vezazarud_stop", {"stop"}, 60s);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.output, "stopping\n");

  // The shim prints its third argument, so this also checks where the id stands on the command
  // line.
  EXPECT_EQ(download_model(sources_, "acme/m-1").output, "model: acme/m-1\n");
  const auto refused = download_model(sources_, "acme m");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.output, "invalid model id");

  Sources absent = sources_;
  absent.provider = shims_.folder.path() / "nothing-here";
  const auto missing = run_cli(absent, "vezazarud_start", {"start", "--all"}, 300s);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.output, "vezazarud is not installed");
  EXPECT_FALSE(missing.status.installed);
}


// The pid the hanging provider's child noted.
pid_t noted_child(const std::filesystem::path& file) {
  // Returns 0 when the file is missing or holds no number; callers must check for that before they
  // use the pid.
  std::ifstream in(file);
  pid_t child = 0;
  return (in >> child) ? child : 0;
}

// Polls up to 500 times at 20 ms, about 10 seconds, and returns as soon as the process is gone.
bool gone_soon(pid_t pid) {
  // An ended orphan is reparented and reaped; give that a moment.
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(20ms)) {
    if (!is_running(pid)) return true;
  }
  return false;
}

// A limit stops the waiting only: the provider (a model download on a slow link) runs on
// and may finish; quitting still ends it with what it started.
TEST_F(VezazarudRunner, APassedLimitLeavesTheProviderRunningUntilTheAppQuits) {
  // The limit also has to leave the shell time to note its child's pid, which is read right after
  // this call.
  const auto timed_out = run_cli(sources_, "vezazarud_start", {"hang"}, 1s);
  EXPECT_FALSE(timed_out.ok);
  EXPECT_EQ(timed_out.output, "command timed out");
  EXPECT_EQ(timed_out.status.version, "3.1") << "a fresh probe follows";
  const pid_t child = noted_child(shims_.folder.path() / "vezazarud.child");
  ASSERT_GT(child, 0);
  EXPECT_TRUE(is_running(child)) << "the provider's work was ended at its limit";

  // Without this step the child's sleep of 300 seconds would outlive the test.
  EXPECT_TRUE(base::process::end_left_running(10s)) << "what quitting does";
  EXPECT_TRUE(gone_soon(child)) << "quitting leaves what the provider started running";
}

TEST_F(VezazarudRunner, QuittingWhileWaitingEndsTheWholeGroup) {
  std::stop_source quitting;
  Sources stoppable = sources_;
  stoppable.stop = quitting.get_token();
  // The pause lets the shim start and write its pid file. If the stop came earlier, there could be
  // no child to check.
  std::thread quit([&] {
    std::this_thread::sleep_for(300ms);
    quitting.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  // The limit of an hour cannot be what ends the call, so a return within 10 seconds comes from
  // the stop request.
  const auto stopped = run_cli(stoppable, "vezazarud_model", {"hang"}, 3600s);
  // Joined before the first ASSERT, because a failing ASSERT returns and destroying a joinable
  // thread terminates the program.
  quit.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_FALSE(stopped.ok);
  const pid_t child = noted_child(shims_.folder.path() / "vezazarud.child");
  ASSERT_GT(child, 0);
  EXPECT_TRUE(gone_soon(child)) << "what the provider started goes with it";
}

// HOME points to an empty folder, so a provider installed on the machine is not found. It changes
// after the harness is built, and the program appears between two calls, so both must be looked up
// at each call.
TEST(VezazarudCommands, ThroughTheDispatcher) {
  test_support::CommandHarness h;
  TempFolder home;
  ScopedEnv home_env("HOME", home.path().string());
  const std::string status = h.call("vezazarud_status");
  ASSERT_TRUE(status.starts_with("ok:")) << status;
  EXPECT_FALSE(Json::parse(status.substr(3))["installed"].get<bool>());
  // A missing provider is still an "ok:" answer to the dispatcher; the failure is told inside the
  // record.
  const std::string start = h.call("vezazarud_start");
  ASSERT_TRUE(start.starts_with("ok:")) << start;
  EXPECT_EQ(Json::parse(start.substr(3))["output"], "vezazarud is not installed");

  home.write(".vezazarud/bin/vezazarud", "#!/bin/sh\necho \"got $3\"\n", true);
  const Json model = Json::parse(h.call("vezazarud_download_model", {{"modelId", "acme/x-1"}}).substr(3));
  EXPECT_EQ(model["output"], "got acme/x-1\n");
  EXPECT_TRUE(model["ok"].get<bool>());
  EXPECT_TRUE(model["status"]["installed"].get<bool>());
  // A malformed id is answered in the record like a failed action, while a missing one is a call
  // error.
  EXPECT_EQ(Json::parse(h.call("vezazarud_download_model", {{"modelId", "x y"}}).substr(3))["output"], "invalid model id");
  EXPECT_TRUE(h.call("vezazarud_download_model").starts_with("err:")) << "the model id is required";
}

TEST(VezazarudProfilesPane, OpensThePaneThroughOpenAndSaysWhyNot) {
  Shims shims;
  Sources sources;
  // The shim keeps what it was asked to open.
  sources.system.open = shims.write("open", "", "", 0, "printf '%s' \"$*\" > \"$0.asked\"\n");
  ASSERT_TRUE(open_profiles(sources).has_value());
  std::ifstream asked(shims.folder.path() / "open.asked");
  std::string url;
  std::getline(asked, url);
  EXPECT_EQ(url, "x-apple.systempreferences:com.apple.preferences.configurationprofiles");

  // A nonzero exit is reported as "not_run"; what the program wrote to standard error is not
  // passed on.
  sources.system.open = shims.write("open", "", "LSOpenURLsWithRole() failed", 1);
  EXPECT_EQ(open_profiles(sources), std::unexpected(std::string("could not open System Settings: not_run")));
  sources.system.open.reset();
  EXPECT_EQ(open_profiles(sources), std::unexpected(std::string("could not open System Settings: unsupported_platform")));
}

TEST(VezazarudCommands, OpenProfilesAnswersThisSystemsWay) {
  test_support::CommandHarness h;
  // No shim can be set through the dispatcher, so this gets the answer for a system without
  // `open`. The error text follows "err:" as a JSON string, hence the quotes.
  EXPECT_EQ(h.call("vezazarud_open_profiles"), R"(err:"could not open System Settings: unsupported_platform")");
}

TEST(VezazarudCommands, BinPathFollowsHome) {
  {
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(bin_path(), std::filesystem::path("/home/someone/.vezazarud/bin/vezazarud"));
  }
  // Without HOME there is no path at all, not a relative one.
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(bin_path(), std::nullopt);
}

}  // namespace
}  // namespace app::vezazarud::probe_test
