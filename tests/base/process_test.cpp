#include "base/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/process_state.h"

namespace {

using test_support::is_running;

using namespace std::chrono_literals;
using base::process::Command;
using base::process::Limits;

Command sh(std::string script) { return Command{"/bin/sh", {"-c", std::move(script)}}; }

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}


// A signalled process finishes dying on its own time; give it a few seconds at most.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500 && is_running(pid); ++i) std::this_thread::sleep_for(10ms);
  return !is_running(pid);
}

std::size_t open_fd_count() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(ProcessRun, ReportsExitCodeOrTerminatingSignal) {
  struct Case {
    const char* script;
    int code;
    int signal;
  };
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", 0, SIGTERM},
      {"kill -KILL $$", 0, SIGKILL},
  };
  for (const auto& c : cases) {
    auto done = base::process::run(sh(c.script));
    ASSERT_TRUE(done.has_value()) << c.script;
    EXPECT_EQ(done->status.code, c.code) << c.script;
    EXPECT_EQ(done->status.signal, c.signal) << c.script;
    EXPECT_EQ(done->status.success(), c.code == 0 && c.signal == 0) << c.script;
    EXPECT_FALSE(done->status.timed_out) << c.script;
  }
}

TEST(ProcessRun, DrainsLargeStdoutAndStderrWrittenAtTheSameTime) {
  // Either pipe fills long before the other ends: reading one to its end first would
  // stall both sides for good.
  auto done = base::process::run(
      sh("yes err | head -c 1048576 >&2 & yes out | head -c 1048576; wait"), {.time_limit = 30s});
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->status.timed_out);
  ASSERT_EQ(done->stdout_bytes.size(), 1048576u);
  ASSERT_EQ(done->stderr_bytes.size(), 1048576u);
  EXPECT_EQ(done->stdout_bytes.substr(0, 8), "out\nout\n");
  EXPECT_EQ(done->stderr_bytes.find("out"), std::string::npos);
}

TEST(ProcessRun, FeedsStdinLargerThanThePipeBuffer) {
  Command cat{"cat", {}};
  cat.stdin_data = pattern(1 << 20);
  auto done = base::process::run(cat);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->status.success());
  EXPECT_TRUE(done->stdout_bytes == *cat.stdin_data);
}

TEST(ProcessRun, StdinIsTheNullDeviceUnlessGiven) {
  auto done = base::process::run(Command{"cat", {}});
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->status.success());
  EXPECT_EQ(done->stdout_bytes, "");
}

TEST(ProcessRun, ChildThatNeverReadsItsInputDoesNotBlockOrBreakUs) {
  // The first exits with the input unread, the second closes it while still running:
  // both make our writes fail with a broken pipe, which must not end this process.
  for (const char* script : {"exit 0", "exec 0<&-; echo closed; sleep 0.1"}) {
    Command command = sh(script);
    command.stdin_data = pattern(1 << 20);
    auto done = base::process::run(command);
    ASSERT_TRUE(done.has_value()) << script;
    EXPECT_TRUE(done->status.success()) << script;
  }
}

TEST(ProcessRun, AppliesEnvironmentOverridesRemovalsAndWorkingFolder) {
  ::setenv("KESTRELON_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("KESTRELON_PROCESS_TEST_GONE", "inherited", 1);
  ::setenv("KESTRELON_PROCESS_TEST_EMPTY", "", 1);
  Command command = sh(
      "echo \"$KESTRELON_PROCESS_TEST_KEPT $KESTRELON_PROCESS_TEST_SET $HOME ${KESTRELON_PROCESS_TEST_GONE-unset} "
      "${KESTRELON_PROCESS_TEST_EMPTY-unset} ${KESTRELON_PROCESS_TEST_NEVER_SET-unset}\"; pwd");
  command.env = {{"KESTRELON_PROCESS_TEST_SET", "set"}, {"HOME", "/nowhere"}};
  // A name both removed and set is set; removing a name nobody set is harmless.
  command.unset_env = {"KESTRELON_PROCESS_TEST_GONE", "KESTRELON_PROCESS_TEST_EMPTY", "HOME",
                       "KESTRELON_PROCESS_TEST_NEVER_SET"};
  command.working_dir = std::filesystem::temp_directory_path();
  auto done = base::process::run(command);
  for (const char* name : {"KESTRELON_PROCESS_TEST_KEPT", "KESTRELON_PROCESS_TEST_GONE", "KESTRELON_PROCESS_TEST_EMPTY"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(done.has_value());
  const auto folder = std::filesystem::canonical(*command.working_dir).string();
  EXPECT_EQ(done->stdout_bytes, "kept set /nowhere unset unset unset\n" + folder + "\n");

  // Removals alone, without any variable set, still reach the child.
  ::setenv("KESTRELON_PROCESS_TEST_GONE", "inherited", 1);
  auto removed_only = base::process::run(
      {.program = "/bin/sh", .args = {"-c", "echo ${KESTRELON_PROCESS_TEST_GONE-unset}"},
       .unset_env = {"KESTRELON_PROCESS_TEST_GONE"}});
  ::unsetenv("KESTRELON_PROCESS_TEST_GONE");
  ASSERT_TRUE(removed_only.has_value());
  EXPECT_EQ(removed_only->stdout_bytes, "unset\n");
}

TEST(ProcessRun, ChildGetsOnlyItsStandardStreamsAndWeLeakNothing) {
  // A descriptor opened without O_CLOEXEC elsewhere in this process must not reach it.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  const auto before = open_fd_count();
  auto done = base::process::run(sh("ls /proc/$$/fd"));
  const auto after = open_fd_count();
  ::close(stray);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->stdout_bytes, "0\n1\n2\n");
  EXPECT_EQ(after, before);
}

// Files made for one test, removed when it ends.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    for (const auto& path : made_) std::filesystem::remove(path);
  }
  std::string make(const std::string& name, std::filesystem::perms mode) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrelon-process-test-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << "no program here\n";
    std::filesystem::permissions(path, mode);
    made_.push_back(path);
    return path.string();
  }

 private:
  std::vector<std::filesystem::path> made_;
};

TEST(ProcessRun, MissingOrUnrunnableProgramIsAnErrorValue) {
  using std::filesystem::perms;
  TempFiles files;
  struct Case {
    Command command;
    int error;
  };
  const Case cases[] = {
      {Command{"/nonexistent/kestrelon-test", {}}, ENOENT},
      {Command{"kestrelon-no-such-program-on-path", {}}, ENOENT},
      {Command{files.make("not-executable", perms::owner_read | perms::owner_write), {}}, EACCES},
      // No fallback to a shell for a file that is not a program.
      {Command{files.make("not-a-program", perms::owner_all), {}}, ENOEXEC},
      {Command{"/bin/sh", {std::string("-c\0x", 4)}}, EINVAL},
  };
  for (const auto& c : cases) {
    auto done = base::process::run(c.command);
    ASSERT_FALSE(done.has_value()) << c.command.program;
    EXPECT_EQ(done.error().step, base::process::Step::start) << c.command.program;
    EXPECT_EQ(done.error().code.value(), c.error) << c.command.program;
    EXPECT_EQ(done.error().message, std::generic_category().message(c.error));
  }
}

TEST(ProcessRun, TimeLimitEndsTheWholeGroup) {
  struct Case {
    const char* script;
    int signal;
  };
  // The second ignores TERM (and so does its child), so only the KILL after the grace
  // ends them.
  const Case cases[] = {
      {"sleep 1000 & echo $!; wait", SIGTERM},
      {"trap '' TERM; sleep 1000 & echo $!; wait", SIGKILL},
  };
  for (const auto& c : cases) {
    auto done = base::process::run(sh(c.script), {.time_limit = 200ms, .kill_grace = 100ms});
    ASSERT_TRUE(done.has_value()) << c.script;
    EXPECT_TRUE(done->status.timed_out) << c.script;
    EXPECT_EQ(done->status.signal, c.signal) << c.script;
    const pid_t grandchild = std::stoi(done->stdout_bytes);
    EXPECT_TRUE(ends_soon(grandchild)) << c.script;
  }
}

// A limit that only stops the waiting: the call answers with what was read so far, the
// child runs on, its output still read (a child printing far more than a pipe holds
// still finishes), until ending what was left running takes it down with its group, a
// child that ignores TERM too.
TEST(ProcessRun, ALimitThatLeavesTheChildRunning) {
  const std::filesystem::path marker = std::filesystem::temp_directory_path() /
                                       ("left-running-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  const std::string finishing =
      "echo first; sleep 0.5; head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; : > '" + marker.string() + "'";
  auto done = base::process::run(sh(finishing), {.time_limit = 200ms, .leave_running_at_limit = true});
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->status.timed_out);
  EXPECT_TRUE(done->status.left_running);
  EXPECT_EQ(done->stdout_bytes, "first\n");
  bool finished = false;
  for (int i = 0; i < 1500 && !finished; ++i, std::this_thread::sleep_for(20ms)) {
    finished = std::filesystem::exists(marker);
  }
  EXPECT_TRUE(finished) << "the child left running never finished its output";
  std::filesystem::remove(marker);

  for (const char* script : {"sleep 1000 & echo $!; wait", "trap '' TERM; sleep 1000 & echo $!; wait"}) {
    auto left = base::process::run(sh(script), {.time_limit = 200ms, .leave_running_at_limit = true});
    ASSERT_TRUE(left.has_value()) << script;
    EXPECT_TRUE(left->status.left_running) << script;
    const pid_t grandchild = std::stoi(left->stdout_bytes);
    EXPECT_TRUE(is_running(grandchild)) << script << ": it was ended at its limit";
    EXPECT_TRUE(base::process::end_left_running(4s)) << script;
    EXPECT_TRUE(ends_soon(grandchild)) << script;
  }
}

TEST(ProcessRun, GrandchildHoldingThePipesDoesNotHoldUsUp) {
  auto done = base::process::run(sh("sleep 1000 & echo $!"), {.drain_grace = 50ms});
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->status.success());
  const pid_t grandchild = std::stoi(done->stdout_bytes);
  EXPECT_TRUE(is_running(grandchild));  // it was left alone, only no longer waited for
  ::kill(grandchild, SIGKILL);
}

TEST(ProcessStream, WhatTheChildWroteBeforeItEndedOutlivesTheDrainGrace) {
  // The pipes are abandoned at once, with the child's output still in them: a reader
  // slower than the grace (a loaded machine) still gets every byte of it.
  std::string out;
  std::string err;
  auto done = base::process::stream(sh("sleep 1000 & echo $! >&2; printf '%60000s' ''"),
                                    {.on_stdout = [&](std::string_view piece) { out += piece; },
                                     .on_stderr = [&](std::string_view piece) { err += piece; }},
                                    {.drain_grace = 0ms});
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(out.size(), 60000u);
  EXPECT_EQ(out.find_first_not_of(' '), std::string::npos);
  ASSERT_FALSE(err.empty());
  ::kill(std::stoi(err), SIGKILL);
}

TEST(ProcessRun, EndingTheGroupAtExitTakesWhatTheChildLeftBehind) {
  // One helper keeps the pipes, one lets go of them: neither outlives the child.
  for (const char* script : {"sleep 1000 & echo $!", "sleep 1000 >/dev/null 2>&1 & echo $!"}) {
    auto done = base::process::run(sh(script), {.end_group_at_exit = true});
    ASSERT_TRUE(done.has_value()) << script;
    EXPECT_TRUE(done->status.success()) << script;
    const pid_t grandchild = std::stoi(done->stdout_bytes);
    const bool ended = ends_soon(grandchild);
    EXPECT_TRUE(ended) << script;
    if (!ended) ::kill(grandchild, SIGKILL);
  }
}

TEST(ProcessRun, OwnProcessGroupIsTheDefault) {
  for (const bool own : {true, false}) {
    Command command{"cat", {}};
    command.stdin_data = "x";  // holds the child until the loop feeds it
    command.own_process_group = own;
    pid_t group = -1;
    pid_t child = -1;
    auto done = base::process::stream(
        command, {.on_start = [&](pid_t pid) { child = pid;
                                  group = ::getpgid(pid);
                                }});
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(group, own ? child : ::getpgrp()) << own;
  }
}

TEST(ProcessStream, StartComesFirstThenPiecesOfAtMostOneRead) {
  std::vector<std::string> calls;
  std::string joined;
  std::size_t largest = 0;
  auto done = base::process::stream(
      sh("echo now; head -c 100000 /dev/zero; echo oops >&2; exit 2"),
      {.on_start = [&](pid_t pid) { calls.push_back("start " + std::to_string(pid > 0)); },
       .on_stdout =
           [&](std::string_view piece) {
             calls.emplace_back("piece");
             joined.append(piece);
             largest = std::max(largest, piece.size());
           }});
  ASSERT_TRUE(done.has_value());
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "start 1");
  EXPECT_EQ(joined, "now\n" + std::string(100000, '\0'));
  EXPECT_LE(largest, 4096u);
  EXPECT_EQ(done->stdout_bytes, "");
  EXPECT_EQ(done->stderr_bytes, "oops\n");
  EXPECT_EQ(done->status.code, 2);
}

TEST(ProcessStream, HandsOverStandardErrorAndEndsTheGroupOnAStop) {
  // The shell ignores TERM, so only the KILL after the grace ends it and its child.
  std::stop_source stop;
  std::string out;
  std::string err;
  auto done = base::process::stream(
      sh("trap '' TERM; echo out; sleep 1000 & echo $! >&2; wait"),
      {.on_stdout = [&](std::string_view piece) { out.append(piece); },
       .on_stderr =
           [&](std::string_view piece) {
             err.append(piece);
             if (err.ends_with('\n')) stop.request_stop();
           }},
      {.kill_grace = 100ms, .stop = stop.get_token()});
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->status.stopped);
  EXPECT_FALSE(done->status.timed_out);
  EXPECT_EQ(done->status.signal, SIGKILL);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(done->stderr_bytes, "") << "handed over, not collected";
  EXPECT_TRUE(ends_soon(std::stoi(err)));

  std::stop_source unused;
  auto untouched = base::process::run(sh("echo ok"), {.stop = unused.get_token()});
  ASSERT_TRUE(untouched.has_value());
  EXPECT_FALSE(untouched->status.stopped);
  EXPECT_EQ(untouched->stdout_bytes, "ok\n");
}

TEST(ProcessStream, CallerLeavingMidwayStillGetsTheChildReaped) {
  pid_t child = -1;
  EXPECT_THROW(base::process::stream(sh("echo x"),
                                     {.on_start = [&](pid_t pid) { child = pid; },
                                      .on_stdout = [](std::string_view) {
                                        throw std::runtime_error("caller gave up");
                                      }}),
               std::runtime_error);
  ASSERT_GT(child, 0);
  // The background reaper takes it once it has ended; until then it is a zombie.
  const auto proc = "/proc/" + std::to_string(child);
  for (int i = 0; i < 500 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(proc));
}

}  // namespace

namespace {

// Reads a non-blocking descriptor until it ends.
std::string read_to_end(int fd) {
  std::string out;
  char buffer[256];
  while (true) {
    pollfd watch{fd, POLLIN, 0};
    ::poll(&watch, 1, 5000);
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      return out;
    }
  }
}

}  // namespace

TEST(ProcessSpawnPiped, TalksOverAllThreeStreamsInItsOwnGroup) {
  auto child = base::process::spawn_piped(
      {.program = "/bin/sh", .args = {"-c", "read line; echo \"got $line\"; echo oops >&2; exit 3"}});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_EQ(::getpgid(child->pid), child->pid);
  ASSERT_EQ(::write(child->stdin_fd.get(), "ping\n", 5), 5);
  child->stdin_fd.reset();
  EXPECT_EQ(read_to_end(child->stdout_fd.get()), "got ping\n");
  EXPECT_EQ(read_to_end(child->stderr_fd.get()), "oops\n");
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);

  auto missing = base::process::spawn_piped({.program = "/nonexistent/server"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST(ProcessSpawnWithDescriptors, TheChildGetsExactlyTheDescriptorsItIsGiven) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  int extra[2];
  ASSERT_EQ(::pipe2(extra, O_CLOEXEC), 0);
  const int far_out = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
  const int far_extra = ::fcntl(extra[1], F_DUPFD_CLOEXEC, 10);
  ::close(out[1]);
  ::close(extra[1]);
  // 3 is the extra pipe; the child lists what it holds (its own listing aside).
  auto child = base::process::spawn_with_descriptors(
      sh("echo on-three >&3; ls /proc/self/fd | sort -n | tr '\\n' ' '"), {-1, far_out, -1, far_extra});
  ::close(far_out);
  ::close(far_extra);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_EQ(::getpgid(*child), *child);
  EXPECT_EQ(read_to_end(extra[0]), "on-three\n");
  const auto listing = read_to_end(out[0]);
  EXPECT_TRUE(listing.starts_with("0 1 2 3 ")) << listing;
  EXPECT_EQ(listing.find(" 10 "), std::string::npos) << "nothing else of ours: " << listing;
  int status = 0;
  ASSERT_EQ(::waitpid(*child, &status, 0), *child);
  ::close(out[0]);
  ::close(extra[0]);

  // A source sitting among the targets would be overwritten before it is copied.
  auto refused = base::process::spawn_with_descriptors(sh("true"), {-1, 1, -1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, std::errc::invalid_argument);
}
