/*
 * Runs real shell commands through handle_exec() and checks the answer: status, exit code, output
 * and the folder reported back. The fixture's exec() builds a frame and passes it on with a policy
 * that lets the commands through, a file policy and confinement switched off. The WorkingDir is
 * shared by all calls of a test, so a cd in one command decides where the next one starts and the
 * order of calls matters. Tests that need another policy, an output cap or a stop token call
 * handle_exec() themselves.
 */
#include "cli/handler/exec_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/scratch.h"

namespace tool::handler {
namespace {

using ::testing::HasSubstr;

// Short graces keep the tests that end a command by force, or leave a pipe held open, from waiting
// long.
const ExecTimings kQuick{.kill_grace = std::chrono::milliseconds(200), .drain_grace = std::chrono::milliseconds(100)};

// The order of the members matters: the transfer path, the file policy and the working folder are
// all built from scratch, and the file policy also from transfer.
class ExecHandlerTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch;
  shell::ExecPolicy allow_all{shell::ExecPolicyData{.allow = {"//"}}};
  // Commands may write into the scratch folder's transfer folder only.
  std::filesystem::path transfer = scratch.path() / "transfer";
  // Only the path is given here. The folder is not created, so a test that writes into it makes it
  // first.
  shell::FilePolicy files{shell::FilePolicyData{}, shell::FileGateSetup{transfer.string(), false, {}}};
  WorkingDir cwd{scratch.path().string()};
  std::unique_ptr<shell::Confinement> unconfined = shell::Confinement::off();

  // With the defaults the frame names no folder and the command starts in the one that cwd holds.
  bridge::ExecResult exec(const std::string& cmd, const std::string& dir = {}, std::int64_t timeout_ms = 0) {
    bridge::InFrame frame{.type = "exec", .id = "e1", .cmd = cmd, .cwd = dir, .timeout_ms = timeout_ms};
    return handle_exec({}, allow_all, files, *unconfined, cwd, frame, kQuick);
  }
};

TEST_F(ExecHandlerTest, RedirectionsAreJudgedFromTheFolderTheCommandStartsIn) {
  std::filesystem::create_directory(transfer);
  // The relative name is judged against the folder in the frame, which puts out.txt inside the
  // transfer folder.
  EXPECT_EQ(exec("echo hi > out.txt", transfer.string()).status, "exited");
  EXPECT_EQ(testing::read_file(transfer / "out.txt"), "hi\n");
  EXPECT_EQ(exec("cd transfer").cwd, transfer.string());
  EXPECT_EQ(exec("echo again >> out.txt").status, "exited");  // the connection's folder now
  EXPECT_EQ(testing::read_file(transfer / "out.txt"), "hi\nagain\n");

  // The same command text is now refused, because out.txt would land outside the transfer folder.
  // A shell creates the target of a redirection before it runs the command, so the missing file
  // shows that no shell got that far.
  const auto outside = exec("echo hi > out.txt", scratch.path().string());
  EXPECT_EQ(outside.status, "denied");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out.txt"));
}

TEST_F(ExecHandlerTest, ACdCarriesOverToTheNextCommand) {
  const auto sub = scratch.path() / "sub";
  std::filesystem::create_directory(sub);
  const auto first = exec("cd sub");
  EXPECT_EQ(first.status, "exited");
  EXPECT_EQ(first.cwd, sub.string());
  // Here "~" stands for the connection's folder, not for the user's home: pwd prints the folder
  // that the cd before it entered.
  const auto second = exec("pwd", "~");
  EXPECT_EQ(second.stdout_text, sub.string() + "\n");
  EXPECT_EQ(second.cwd, sub.string());
  EXPECT_EQ(second.stdout_lines, 1);
}

TEST_F(ExecHandlerTest, ExitStatusAndExitThatSkipsTheWrapper) {
  // The exit code is that of the last command, and a failing command still has its standard error
  // delivered.
  const auto failed = exec("echo oops >&2; false");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stderr_text, "oops\n");
  // exit ends the shell before the wrapper can report the folder. The answer then falls back to
  // the folder the command started in, and none of the wrapper's own text shows up in the output.
  const auto exited = exec("exit 3");
  EXPECT_EQ(exited.status, "exited");
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_EQ(exited.cwd, scratch.path().string());
  EXPECT_EQ(exited.stdout_text, "");
}

TEST_F(ExecHandlerTest, WhatAnExitTrapWritesIsTheCommandsOutputAndLeavesItsFolderAsItWas) {
  const auto sub = scratch.path() / "sub";
  std::filesystem::create_directory(sub);
  // The trap fires only as the shell ends, after the cd and the first echo. Its text must still be
  // joined to the output, and the folder reached by the cd must still be the one reported.
  const auto trapped = exec("trap 'echo bye; echo gone >&2' EXIT; cd sub; echo hi");
  EXPECT_EQ(trapped.stdout_text, "hi\nbye\n");
  EXPECT_EQ(trapped.stderr_text, "gone\n");
  EXPECT_EQ(trapped.cwd, sub.string());
  EXPECT_EQ(exec("pwd").stdout_text, sub.string() + "\n");
}

// Whatever the daemon's environment holds, bash reads no code and no options before
// the agent's line: not from BASH_ENV or ENV, not from SHELLOPTS or BASHOPTS.
TEST_F(ExecHandlerTest, TheShellTakesNoStartCodeOrOptionsFromTheDaemonsEnvironment) {
  const auto start_code = scratch.path() / "start.sh";
  testing::write_file(start_code, "echo start code ran\n");
  const std::pair<const char*, std::string> leading[] = {
      {"BASH_ENV", start_code.string()}, {"ENV", start_code.string()}, {"SHELLOPTS", "xtrace"},
      {"BASHOPTS", "xpg_echo"}};
  // These go into the test's own environment, where a child process would inherit them, and come
  // out again before the checks.
  for (const auto& [name, value] : leading) ::setenv(name, value.c_str(), 1);
  // Any of them would show: the start code's line, a trace on standard error, a tab.
  const auto result = exec("echo 'a\\tb'");
  for (const auto& [name, value] : leading) ::unsetenv(name);
  EXPECT_EQ(result.status, "exited");
  EXPECT_EQ(result.stdout_text, "a\\tb\n");
  EXPECT_EQ(result.stderr_text, "");
}

TEST_F(ExecHandlerTest, MissingDirectoryIsAnErrorAndKeepsTheConnectionsDirectory) {
  // The shell cannot be started in a missing folder, so there is no exit code and no folder to
  // report: -1 and an empty string. The connection keeps its folder, and later commands still have
  // a place to run.
  const auto result = exec("true", (scratch.path() / "nope").string());
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_EQ(result.cwd, "");
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(cwd.get(), scratch.path().string());
}

TEST_F(ExecHandlerTest, RefusedCommandRunsNothing) {
  // A policy with no allow entries refuses the command. The marker file is the evidence: it would
  // exist if touch had run.
  shell::ExecPolicy deny_all{shell::ExecPolicyData{}};
  const auto marker = scratch.path() / "ran";
  bridge::InFrame frame{.type = "exec", .id = "e", .cmd = "touch " + marker.string()};
  const auto result = handle_exec({}, deny_all, files, *unconfined, cwd, frame, kQuick);
  EXPECT_EQ(result.status, "denied");
  EXPECT_EQ(result.error, "blocked by local exec policy");
  EXPECT_EQ(result.cwd, "");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ExecHandlerTest, TimeLimitEndsTheGroupAndAnEscapedHolderOfThePipesCannotHangTheAnswer) {
  // The first sleep is a child of the shell (same group); the setsid one leaves the
  // group and keeps the output pipes open for a long time.
  const auto result = exec("setsid sleep 30 & sleep 30", {}, 200);
  EXPECT_EQ(result.status, "timeout");
  // The exit code is 0 even here, so a caller must look at the status to learn that the command
  // was cut off.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.error, "command timed out");
  EXPECT_LT(result.duration_ms, 10000) << "the answer waited for the escaped process";
}

// Peak resident memory of this process so far.
long peak_kib() {
  std::istringstream status(testing::read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    // The value after these six characters is in kB, and stol stops at the unit. The mark only
    // ever rises, so the difference of two readings is the growth of the peak. A missing line
    // gives -1, which the caller's assertion catches.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(ExecHandlerTest, OutputPastTheCapIsDroppedAsItIsRead) {
  const long before = peak_kib();
  ASSERT_GT(before, 0);
  // 209715200 bytes are 200 MiB against a cap of 65536. The memory bound of 64 MiB leaves room for
  // noise, yet fails if the output were collected first and cut afterwards.
  bridge::InFrame frame{.type = "exec", .id = "big", .cmd = "head -c 209715200 /dev/zero; echo >&2 done",
                        .max_output_bytes = 65536};
  const auto result = handle_exec({}, allow_all, files, *unconfined, cwd, frame, kQuick);
  EXPECT_EQ(result.status, "exited");
  EXPECT_EQ(result.stdout_text, std::string(65536, '\0'));
  // The zero bytes hold no newline; an unfinished line still counts as one.
  EXPECT_EQ(result.stdout_lines, 1);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.stderr_text, "done\n");
  EXPECT_EQ(result.cwd, scratch.path().string()) << "the wrapper's line after it was still found";
  EXPECT_LT(peak_kib() - before, 64 * 1024) << "200 MiB of output were held in memory";
}

// True once `pid` has ended (gone, or a zombie its new parent has yet to reap).
bool has_ended(pid_t pid) {
  const auto stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a closing one, so the
  // search starts from the end. The state letter follows two characters later; Z is a zombie, X a
  // dead process.
  const auto state_at = stat.rfind(')');
  return stat.empty() || state_at == std::string::npos || stat.substr(state_at + 2, 1) == "Z" ||
         stat.substr(state_at + 2, 1) == "X";
}

TEST_F(ExecHandlerTest, WhatACommandLeftInItsGroupEndsWithItsAnswer) {
  // Opening a fifo for reading blocks until a writer comes. None ever does, so the background cat
  // cannot end by itself.
  const auto fifo = scratch.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto result = exec("cat fifo & echo $!");
  ASSERT_EQ(result.status, "exited");
  // The shell printed the pid of its background job, and that is the whole output.
  const pid_t cat = std::stoi(result.stdout_text);
  // The kill went out before the answer; the process takes its signal in its own time.
  for (int i = 0; i < 1000 && !has_ended(cat); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(has_ended(cat)) << "the background cat still runs";
}

TEST_F(ExecHandlerTest, DaemonStopEndsARunningCommand) {
  std::stop_source stop;
  // handle_exec() blocks until the command ends, so the stop has to come from another thread,
  // after a delay that lets the sleep begin.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  bridge::InFrame frame{.type = "exec", .id = "e", .cmd = "sleep 30"};
  const auto result = handle_exec(stop.get_token(), allow_all, files, *unconfined, cwd, frame, kQuick);
  // A stopped command is reported as exited with code -1, which sets it apart from one that ran
  // out of time.
  EXPECT_EQ(result.status, "exited");
  EXPECT_EQ(result.exit_code, -1);
}

}  // namespace
}  // namespace tool::handler
