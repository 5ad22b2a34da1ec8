// The Vezazarud installer against the stand-in: the checks before anything runs (reach,
// status, truncated body, markers, pinned digest), a run's live lines, log and answer,
// the failing runs (exit code, bad UTF-8, hang, quit), the staged file gone after every
// run, the log commands, and one install end to end through the dispatcher.
#include "app/desktop/vezazarud_installer.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"
#include "app/desktop/vezazarud_install_log.h"
#include "app/desktop/vezazarud_installer_check.h"
#include "base/process.h"
#include "base/sha256.h"
#include "devservice/server.h"
#include "devservice/vezazarud_routes.h"
#include "devservice/working_service.h"
#include "support/process_state.h"

namespace app::vezazarud::installer_test {
namespace {

using test_support::is_running;

using namespace std::chrono_literals;
using namespace app::vezazarud;
using platform::Json;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempFolder;

// The markers, so a script passes the first check.
const std::string kGenuine = "# io.vezazarud.provider VEZAZARUD_DESIGNATED_REQUIREMENT "
                             "certificate leaf[subject.OU] = \"V7ZR4KD2QX\"\n";

// Every install gets its own data folder for the log and its own temp folder for the staged
// script, both below one scratch folder. Tests look at the disk, at the collected progress lines
// and at the returned result, and these must agree.
class VezazarudInstaller : public testing::Test {
 protected:
  // EXPECT is used because the fatal ASSERT macros return from the function, which a constructor
  // does not allow.
  VezazarudInstaller() {
    auto started = devservice::Server::start();
    EXPECT_TRUE(started) << started.error();
    server_ = std::move(*started);
    devservice::install_working_service(*server_);
    std::filesystem::create_directories(data());
    // Kept apart from the data folder so that anything found in it must be a staged script left
    // behind.
    std::filesystem::create_directories(temp());
  }

  std::filesystem::path data() const { return scratch_.path() / "data"; }
  std::filesystem::path temp() const { return scratch_.path() / "tmp"; }
  std::filesystem::path log() const { return install_log_file(data()); }

  // Serves `body` (pinned unless told otherwise) and runs the install.
  std::expected<VezazarudActionResult, std::string> run(const std::string& body, std::optional<std::string> pinned = {},
                                                        std::chrono::seconds limit = 60s, std::stop_token stop = {}) {
    devservice::publish_vezazarud_installer(*server_, body);
    // No value means "pin the digest of this very body", so the script passes that check. An empty
    // string is a value and is handed on as it is, which is how a build without a pinned digest is
    // played.
    return run_served(pinned.value_or(base::sha256::hex_of(body)), limit, std::move(stop));
  }
  // Installs whatever the server currently offers. Tests that have scripted a failing answer call
  // this directly, because run would publish a body first.
  std::expected<VezazarudActionResult, std::string> run_served(std::string pinned, std::chrono::seconds limit = 60s,
                                                               std::stop_token stop = {}) {
    const std::string base = server_->origin() + "/vezazarud";
    InstallSetting setting{.data_dir = data(), .temp_dir = temp(), .run_limit = limit};
    // The system tools that the status check would call are replaced by a program that succeeds
    // and prints nothing, so the result does not depend on the host.
    setting.sources.system = {.sw_vers = "/bin/true", .sysctl = "/bin/true", .csrutil = "/bin/true",
                              .profiles = "/bin/true"};
    setting.sources.stop = std::move(stop);
    setting.progress = [this](const std::string& line) {
      // A test may read the lines from a second thread while the install is still adding to them,
      // as the quitting test does, so both sides take the lock.
      std::lock_guard lock(mutex_);
      events_.push_back(line);
    };
    return install(InstallerSite{installer_url(base), base, std::move(pinned)}, setting);
  }

  // Returns a copy made under the lock. Callers can walk it freely, but must call again to see
  // later lines.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool staged_left() const { return !std::filesystem::is_empty(temp()); }

  TempFolder scratch_;
  std::unique_ptr<devservice::Server> server_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(VezazarudInstaller, AGenuineRunStreamsLogsAndAnswers) {
  // The script uses both streams, redraws a progress bar with carriage returns, prints the address
  // it was given and prints the mode of its own file, 600. Doubled percent signs reach the shell's
  // printf, which prints one.
  const auto done = run(kGenuine +
                        "echo one\n"
                        "printf 'bar 10%%\\r\\rbar 90%%\\r bar done\\n' >&2\n"
                        "echo \"coord=$COORD_URL\"\n"
                        "stat -c %a \"$0\"\n");
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->ok);
  const std::string url = server_->origin() + "/vezazarud/install.sh";
  const std::string coord = "coord=" + server_->origin() + "/vezazarud";
  // The answer keeps the error text as it came, carriage returns included; only the live lines are
  // split at them. The final newline is dropped.
  EXPECT_EQ(done->output, "one\n" + coord + "\n600\nbar 10%\r\rbar 90%\r bar done")
      << "output lines, then error lines whole; the staged file is owner-only";
  const std::vector<std::string> lines = {"→ installer: " + url,
                                          "→ marker sanity check passed (pinned Apple Developer-ID requirement)"};
  const auto seen = events();
  // Guards the iterator arithmetic below, which needs at least two lines.
  ASSERT_GE(seen.size(), 8u);
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 2), lines);
  EXPECT_EQ(seen.back(), "✓ installer finished");
  // Looked up by content and not by position, since the two output streams are separate and may
  // interleave either way.
  for (const std::string expected : {"one", "stderr|bar 10%", "stderr|bar 90%", "stderr| bar done"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
  }
  // Splitting the error line at its carriage returns gives "bar 10%", an empty piece, "bar 90%"
  // and " bar done". The empty one is not passed on, which leaves three.
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("stderr|"); }), 3)
      << "blank redraws are dropped";
  std::string logged;
  for (const auto& line : seen) logged += line + "\n";
  EXPECT_EQ(read_text(log()), logged) << "the log holds exactly the lines the page saw";
  EXPECT_FALSE(staged_left());
}

// A script that ran and failed still gives a value with ok set to false. The error side is kept
// for installs that were refused before anything ran.
TEST_F(VezazarudInstaller, FailingRunsAnswerAResult) {
  struct Case {
    std::string name;
    std::string script;
    std::string outcome_line;
    std::string output;
  };
  // "kill -9 $$" makes the shell end itself, so there is a signal to report and no exit status. In
  // the last case printf turns \377 into the byte 0xFF, which is not UTF-8. It becomes U+FFFD, and
  // the line after it must still arrive.
  const std::vector<Case> cases = {
      {"exit 3", "echo before\nexit 3\n", "✗ installer exited with exit status: 3", "before"},
      {"killed", "kill -9 $$\n", "✗ installer exited with signal: 9 (SIGKILL)", ""},
      {"bad UTF-8 keeps the reader going", "printf 'a\\377b\\nafter\\n'\nexit 1\n",
       "✗ installer exited with exit status: 1", "a\uFFFDb\nafter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines pile up across runs of one fixture, so each case starts with an empty list.
    events_.clear();
    const auto done = run(kGenuine + c.script);
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(done->ok);
    EXPECT_EQ(done->output, c.output);
    const auto seen = events();
    ASSERT_GE(seen.size(), 2u);
    // The last two lines have fixed roles: the cause first, then the general verdict.
    EXPECT_EQ(seen[seen.size() - 2], c.outcome_line);
    EXPECT_EQ(seen.back(), "✗ installer failed");
    EXPECT_FALSE(staged_left());
  }
}

TEST_F(VezazarudInstaller, RefusedBeforeRunningLeaveTheLogAndDiskAlone) {
  // A log from an earlier run is put in place so that a refused install can be seen to leave it
  // untouched, neither emptied nor added to.
  std::filesystem::path old_log = log();
  std::ofstream(old_log) << "earlier run\n";
  const std::string url = server_->origin() + "/vezazarud/install.sh";
  // Leaves a file behind if the script is ever executed. Its absence at the end covers all the
  // refusals that serve it.
  const std::string touch = "touch '" + (scratch_.path() / "ran").string() + "'\n";

  // The digest is right here, as run pins the body it serves, so the refusal comes from the
  // missing markers alone.
  EXPECT_EQ(run("echo no markers\n" + touch).error(),
            "downloaded installer does not look like the canonical Vezazarud installer (signature-requirement markers "
            "missing) — refusing to run it");
  // Now the markers are present and the digest is wrong: 64 times "a" has the right form but does
  // not match the body.
  const auto wrong = run(kGenuine + touch, std::string(64, 'a'));
  EXPECT_TRUE(wrong.error().find("is not the pinned " + std::string(64, 'a')) != std::string::npos) << wrong.error();
  EXPECT_TRUE(run(kGenuine + touch, std::string()).error().starts_with(
      "this build pins no SHA-256 digest for the Vezazarud installer"));

  server_->script("GET", "/vezazarud/install.sh", devservice::Script::always({.status = 404, .body = "gone"}));
  EXPECT_EQ(run_served(std::string(64, 'a')).error(), "installer endpoint returned 404 Not Found");
  // The header promises 5000 bytes, but the connection drops after a much shorter body. This must
  // be reported as a failed download and not reach the digest check, which would give a different
  // message.
  server_->script("GET", "/vezazarud/install.sh",
                  devservice::Script::always({.headers = {{"Content-Length", "5000"}}, .body = kGenuine + touch,
                                              .drop_after_status = true}));
  EXPECT_TRUE(run_served(std::string(64, 'a')).error().starts_with("failed to download installer: "));
  // Comes last because the cases above need a server that answers. From here on the connection
  // itself fails.
  server_->stop();
  EXPECT_TRUE(run_served(std::string(64, 'a')).error().starts_with("could not reach " + url + ": "));

  EXPECT_EQ(read_text(old_log), "earlier run\n");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "ran"));
  EXPECT_FALSE(staged_left());
  // Not even the opening progress line may appear, since the page would take it for the start of a
  // run.
  EXPECT_TRUE(events().empty());
}


// The script starts a grandchild that would outlive it and notes its pid.
std::string hanging(const std::filesystem::path& pid_file) {
  // The pid of the background sleep is written from $!, and the final wait keeps the shell itself
  // alive. Ending only the shell would therefore leave the sleep running, which the callers check
  // for.
  return kGenuine + "echo waiting\nsleep 300 &\necho $! > '" + pid_file.string() + "'\nwait\n";
}

bool noted(const std::filesystem::path& pid_file) {
  std::error_code error;
  // For a missing file file_size returns the largest possible value, which is above 0, so the
  // error code has to be looked at as well. The size matters because the shell creates the file
  // before it writes the pid.
  return std::filesystem::file_size(pid_file, error) > 0 && !error;
}

bool gone_soon(const std::filesystem::path& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  // An unreadable pid counts as failure; otherwise a script that had not got that far would pass
  // for one that was ended.
  if (!(in >> pid)) return false;
  // Looks 100 times, 20 ms apart, so a process gets about two seconds to disappear.
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(20ms)) {
    if (!is_running(pid)) return true;
  }
  return false;
}

// The run limit stops the waiting only: the installer runs on, may still finish, and
// quitting ends it with what it started.
TEST_F(VezazarudInstaller, AnInstallerPastItsLimitRunsOnUntilTheAppQuits) {
  // The script waits on a sleep of 300 seconds, so a limit of one second is sure to be reached
  // first. What was printed until then is still part of the answer.
  const auto done = run(hanging(scratch_.path() / "child"), std::nullopt, 1s);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->ok);
  EXPECT_EQ(done->output, "waiting");
  const auto seen = events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "✗ installer timed out after 1 second");
  EXPECT_EQ(seen.back(), "✗ installer failed");
  // The staged file is removed at the limit, although the installer is still at work.
  EXPECT_FALSE(staged_left());
  std::ifstream in(scratch_.path() / "child");
  pid_t child = 0;
  ASSERT_TRUE(in >> child);
  // Checked before the next call ends it; in the other order the test could not tell the limit
  // from the quitting.
  EXPECT_TRUE(is_running(child)) << "the installer's work was ended at its limit";
  EXPECT_TRUE(base::process::end_left_running(10s)) << "what quitting does";
  EXPECT_TRUE(gone_soon(scratch_.path() / "child"));

  const auto finished = scratch_.path() / "finished";
  // The second installer needs two seconds against a limit of one. It is reported as failed, and
  // yet it must go on to write its file.
  const auto slow =
      run(kGenuine + "echo waiting\nsleep 2\necho done > '" + finished.string() + "'\n", std::nullopt, 1s);
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_FALSE(slow->ok);
  bool appeared = false;
  // Waits for up to 30 seconds, 1500 looks of 20 ms, and stops as soon as the file has content.
  for (int i = 0; i < 1500 && !appeared; ++i, std::this_thread::sleep_for(20ms)) appeared = noted(finished);
  EXPECT_TRUE(appeared) << "the installer past its limit never finished";
}

TEST_F(VezazarudInstaller, QuittingStopsTheRun) {
  std::stop_source quitting;
  // Quits once the installer hangs with its child started.
  std::thread quit([&] {
    // The third line is the script's "waiting", after the two opening lines, and the pid file
    // shows that the child has started. If neither comes within about five seconds the stop is
    // requested anyway, so the test cannot hang here.
    for (int i = 0; i < 500 && (events().size() < 3 || !noted(scratch_.path() / "child")); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    quitting.request_stop();
  });
  // The limit is far longer than the test takes, so only the stop request can end this run.
  const auto done = run(hanging(scratch_.path() / "child"), std::nullopt, 900s, quitting.get_token());
  // Joined before any ASSERT: leaving the function with a joinable thread would terminate the
  // whole program.
  quit.join();
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->ok);
  EXPECT_EQ(events()[events().size() - 2], "✗ installer stopped: the application is quitting");
  EXPECT_TRUE(gone_soon(scratch_.path() / "child"));
  EXPECT_FALSE(staged_left());
}

TEST_F(VezazarudInstaller, LongOutputIsCutAtTheFront) {
  // The 3000 lines come to roughly 80,000 bytes, well above the 16384 that are kept.
  const auto done = run(kGenuine + "for i in $(seq 3000); do echo \"line $i of the installer\"; done\n");
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->output.starts_with("\u2026\n"));
  EXPECT_TRUE(done->output.ends_with("line 3000 of the installer"));
  // The extra 4 are the mark in front: the ellipsis takes three bytes in UTF-8 and the newline
  // one.
  EXPECT_LE(done->output.size(), 16384u + 4);
}

TEST(VezazarudInstallLog, TailAndPath) {
  TempFolder data;
  // Having no data folder at all and having one without a log give different messages.
  EXPECT_EQ(install_log_path(std::nullopt).error(), "no app data dir");
  EXPECT_EQ(install_log_tail(data.path(), std::nullopt).error(), "no vezazarud install log yet");
  EXPECT_EQ(install_log_path(data.path()).error(), "no vezazarud install log yet");

  std::string text;
  // Every even line ends in CR LF, to show what happens to the carriage return when the log is
  // cut.
  for (int i = 1; i <= 1200; ++i) text += "l" + std::to_string(i) + (i % 2 == 0 ? "\r\n" : "\n");
  data.write("vezazarud-install.log", text);
  EXPECT_EQ(*install_log_path(data.path()), (data.path() / "vezazarud-install.log").string());
  // Without a number the last 500 lines are returned: 1200 minus 500 leaves 700 hidden, so the
  // first one shown is l701. A cut tail loses its carriage returns and its final newline.
  const std::string tail500 = *install_log_tail(data.path(), std::nullopt);
  EXPECT_TRUE(tail500.starts_with("\u2026 (700 earlier lines hidden)\nl701\nl702\n")) << tail500.substr(0, 60);
  EXPECT_TRUE(tail500.ends_with("\nl1200"));
  // Zero is a valid request and gives only the note about hidden lines.
  EXPECT_EQ(*install_log_tail(data.path(), 0), "\u2026 (1200 earlier lines hidden)\n");
  // When nothing has to be hidden, the text comes back byte for byte, line endings included.
  EXPECT_EQ(*install_log_tail(data.path(), 5000), text) << "1200 lines fit under the cap of 2000";
  EXPECT_EQ(*install_log_tail(data.path(), 1), "\u2026 (1199 earlier lines hidden)\nl1200");

  data.write("vezazarud-install.log", "short\nlog");
  EXPECT_EQ(*install_log_tail(data.path(), std::nullopt), "short\nlog");
  data.write("vezazarud-install.log", "bad \xff byte\n");
  // A log that is not valid UTF-8 gives an error instead of a repaired text.
  EXPECT_FALSE(install_log_tail(data.path(), std::nullopt));
}

TEST(VezazarudInstallerCheck, DigestPinnedForLoopbackOnly) {
  // Given in capitals and expected back in small letters, so the pin compares equal to a digest
  // written in lowercase.
  ScopedEnv pinned(std::string(kInstallerDigestVariable), std::string(64, 'A'));
  EXPECT_EQ(pinned_installer_digest("http://127.0.0.1:9/vezazarud/install.sh"), std::string(64, 'a'));
  // The variable is still set here, yet it has no effect for an address that is not loopback.
  EXPECT_EQ(pinned_installer_digest("https://api.vezazarud.net/install.sh"), "") << "this build pins none";
  // Overrides the same variable for the rest of the test. A value of the wrong length counts as no
  // pin at all, not as one that cannot match.
  ScopedEnv malformed(std::string(kInstallerDigestVariable), "abc");
  EXPECT_EQ(pinned_installer_digest("http://127.0.0.1:9/vezazarud/install.sh"), "");
}

// The whole road as the page takes it: the stand-in's demo installer, pinned through the
// variable the demo road sets, run by the command; its lines arrive as events before the
// answer, the log commands read them back, and the provider it installed is then probed.
TEST(VezazarudInstallCommand, EndToEndThroughTheDispatcher) {
  auto server = devservice::Server::start();
  ASSERT_TRUE(server) << server.error();
  devservice::install_working_service(**server);
  TempFolder scratch;
  auto digest = devservice::publish_demo_vezazarud_installer(**server, scratch.path() / "demo" / "install.sh");
  ASSERT_TRUE(digest) << digest.error();
  // The digest is also written next to the script, followed by a newline.
  EXPECT_EQ(read_text(scratch.path() / "demo" / "install.sh.sha256"), *digest + "\n");

  test_support::CommandHarness h;
  std::filesystem::create_directories(h.data_dir());
  // HOME points into the scratch folder, which keeps what the demo installer does there away from
  // the real home folder.
  ScopedEnv home("HOME", scratch.path().string());
  ScopedEnv service("KESTRELON_DEV_SERVICE", (*server)->origin());
  ScopedEnv pinned(std::string(kInstallerDigestVariable), *digest);

  EXPECT_EQ(h.call("vezazarud_install_log_path"), R"(err:"no vezazarud install log yet")");
  const std::string answer = h.call("vezazarud_install");
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  // The first three characters are the "ok:" that the ASSERT above has just checked; the rest is
  // JSON.
  const Json result = Json::parse(answer.substr(3));
  EXPECT_TRUE(result["ok"].get<bool>()) << result.dump();
  EXPECT_TRUE(result["status"]["installed"].get<bool>());
  EXPECT_EQ(result["status"]["version"], "0.1.0-demo");
  EXPECT_EQ(result["status"]["localModels"], 0);

  std::vector<std::string> progress;
  bool answered_after_events = false;
  // Messages are read in the order the page got them. The log path call made before the install is
  // answered with no progress seen, which sets the flag to false; the answer to the install comes
  // after the lines and sets it to true.
  for (const auto& message : h.harness().window("main")->messages) {
    if (const auto* event = std::get_if<platform::PageEvent>(&message); event && event->event == "vezazarud:progress") {
      progress.push_back(event->payload.get<std::string>());
    } else if (std::holds_alternative<platform::PageAnswer>(message)) {
      answered_after_events = !progress.empty();
    }
  }
  EXPECT_TRUE(answered_after_events) << "the lines reach the page while the command runs";
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front(), "→ installer: " + (*server)->origin() + "/vezazarud/install.sh");
  EXPECT_EQ(progress.back(), "✓ installer finished");
  EXPECT_NE(std::find(progress.begin(), progress.end(), "stderr|progress 50%"), progress.end());

  std::string logged;
  for (const auto& line : progress) logged += line + "\n";
  const std::string log_path = (h.data_dir() / "vezazarud-install.log").string();
  EXPECT_EQ(h.call("vezazarud_install_log_path"), "ok:" + Json(log_path).dump());
  // The log is short enough to be returned whole, so its final newline is kept. With maxLines 1 it
  // is cut, and the newline goes.
  EXPECT_EQ(h.call("vezazarud_install_log_tail"), "ok:" + Json(logged).dump());
  EXPECT_EQ(h.call("vezazarud_install_log_tail", {{"maxLines", 1}}),
            "ok:" + Json("\u2026 (" + std::to_string(progress.size() - 1) + " earlier lines hidden)\n✓ installer finished").dump());
  struct stat info{};
  ASSERT_EQ(::stat(log_path.c_str(), &info), 0);
  // Only the permission bits are compared: the log may be read and written by its owner and by
  // nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Starting and stopping come after the install because they act on the provider it has put in
  // place.
  const Json started = Json::parse(h.call("vezazarud_start").substr(3));
  EXPECT_TRUE(started["ok"].get<bool>()) << started.dump();
  const Json stopped = Json::parse(h.call("vezazarud_stop").substr(3));
  EXPECT_TRUE(stopped["ok"].get<bool>()) << stopped.dump();
}

}  // namespace
}  // namespace app::vezazarud::installer_test
