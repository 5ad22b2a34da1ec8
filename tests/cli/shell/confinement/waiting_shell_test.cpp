// A shell started ahead of its line runs the line as `bash -c` does: each line of a
// table through both, with the same output, errors and exit; and a line is handed only
// to a shell started as its own would be.
#include "cli/shell/confinement/waiting_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "cli/scratch.h"

namespace tool::shell {
namespace {

using base::UniqueFd;
using namespace std::chrono_literals;

// The variables cut here can make bash source a file or switch options on by itself; left in, the
// two runs could differ for reasons that have nothing to do with the hand-over.
base::process::Command shell(std::string script) {
  return {.program = "/bin/bash",
          .args = {"--noprofile", "--norc", "-c", std::move(script)},
          .env = {{"LANG", "C.UTF-8"}},
          .unset_env = {"BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS"}};
}

// Compared as a whole. cold() leaves said_back empty, so a test that expects ahead() to equal
// cold() also demands that nothing came back on the socket.
struct Ran {
  std::string out;
  std::string err;
  int code = -1;
  std::string said_back;  // on the socket of the script

  bool operator==(const Ran&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ran& ran) {
  return os << "exit " << ran.code << "\nout: " << ran.out << "\nerr: " << ran.err << "\nback: " << ran.said_back;
}

Ran cold(const base::process::Command& command) {
  auto finished = base::process::run(command, {});
  if (!finished) return {.err = finished.error().message};
  return {finished->stdout_bytes, finished->stderr_bytes, finished->status.code};
}

// Started first, fed its script after `wait_before_line` (and `meanwhile`), read to
// its end.
Ran ahead(const base::process::Command& command, std::chrono::milliseconds wait_before_line = 0ms,
          const std::function<void()>& meanwhile = {}) {
  int pair[2];
  int out[2];
  int err[2];
  // Close-on-exec keeps the test's own ends out of the shell, where a stray copy would show up in
  // the `ls /proc/self/fd` line of the table.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    return {.err = "no pipes"};
  }
  UniqueFd ours(pair[0]), theirs(pair[1]), out_read(out[0]), out_write(out[1]), err_read(err[0]), err_write(err[1]);
  auto pid = base::process::spawn_with_descriptors(waiting_for_its_script(command),
                                                   {-1, out_write.get(), err_write.get(), theirs.get()});
  if (!pid) return {.err = pid.error().message};
  // The parent's copies have to go: while a write end is open here, read never returns 0 and the
  // loop below would not finish.
  theirs.reset();
  out_write.reset();
  err_write.reset();
  // By now the shell has been spawned and has no script yet, so whatever `meanwhile` changes, it
  // changes around a shell already started.
  std::this_thread::sleep_for(wait_before_line);
  if (meanwhile) meanwhile();
  const std::string feed = script_feed(command);
  // One send may take only part of a long feed, so the loop goes on from what was sent.
  // MSG_NOSIGNAL turns a shell that has already gone into an error here instead of a SIGPIPE that
  // ends the test program.
  for (std::size_t sent = 0; sent < feed.size();) {
    const ssize_t n = ::send(ours.get(), feed.data() + sent, feed.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(ours.get(), SHUT_WR);
  Ran ran;
  // Each round tries both pipes although poll may have reported just one; a blocking read of the
  // silent one would stall while the other fills up and holds the shell.
  for (UniqueFd* open : {&out_read, &err_read}) ::fcntl(open->get(), F_SETFL, O_NONBLOCK);
  while (out_read || err_read) {
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    char buffer[4096];
    for (auto [fd, into] : {std::pair{&out_read, &ran.out}, std::pair{&err_read, &ran.err}}) {
      if (!*fd) continue;
      const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
      if (got > 0) into->append(buffer, static_cast<std::size_t>(got));
      // Only 0 is the end of the stream. A read with nothing to fetch gives -1 and leaves the pipe
      // open for the next round. Both pipes are drained before waitpid, as a shell blocked on a
      // full pipe would not exit.
      if (got == 0) fd->reset();
    }
  }
  int status = 0;
  ::waitpid(*pid, &status, 0);
  // Death by a signal is counted as shells report it, 128 plus the signal: SIGKILL, 9, gives 137.
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char back[64];
  // Does not wait: a process left behind by the line could still hold the other end, and silence
  // is the usual case.
  if (const ssize_t got = ::recv(ours.get(), back, sizeof back, MSG_DONTWAIT); got > 0) {
    ran.said_back.assign(back, static_cast<std::size_t>(got));
  }
  return ran;
}

TEST(WaitingShell, RunsEachLineAsBashMinusCDoes) {
  const std::string lines[] = {
      "echo out; echo oops >&2; exit 3",
      "echo \"$0 $# [$BASH_EXECUTION_STRING]\"",
      "f() { return 4; }; f; echo $? $LINENO\necho $LINENO",
      "set -e; false; echo never",
      "trap 'echo bye' EXIT; echo hi",
      "cat <<EOF\nhello $((6 * 7))\n  kept\nEOF",
      "ls /proc/self/fd",                                   // no descriptor of the hand-over left
      "declare -p __kr_length; echo \"[${__kr_length-}]\"",  // nor its variable
      "read -r line; echo \"[$line] $?\"",                  // standard input is empty
      "x='ä€'; echo ${#x}; printf %s \"$x\" | wc -c",       // the locale is back for the line
      "printf 'a\\xff\\x01\\x7f b\\n' | od -An -c",
      "printf %s \"$BASH_EXECUTION_STRING\" | od -An -c | tail -2  # \x01 \x7f \xc3( \xff",
      "return 3; echo after",
      "false; exit",
      "exec echo replaced; echo not",
      "sleep 0.1 & wait $!; echo $?",
      "echo -n no line end",
      "x=\"" + std::string(20000, 'a') + "\"; echo ${#x}",
  };
  for (const auto& line : lines) {
    const auto command = shell(line);
    // Checked before the runs, so that every line compared is also one the hand-over accepts.
    ASSERT_TRUE(can_take_script(waiting_for_its_script(command), command)) << line;
    EXPECT_EQ(ahead(command), cold(command)) << line;
  }
}

TEST(WaitingShell, ASyntaxErrorIsPlacedInEvalRatherThanMinusC) {
  for (const std::string line : {"echo a; (", "if true; then", "echo \"open"}) {
    const auto command = shell(line);
    auto expected = cold(command);
    for (std::size_t at = 0; (at = expected.err.find("-c:", at)) != std::string::npos;) expected.err.replace(at, 3, "eval:");
    EXPECT_EQ(ahead(command), expected) << line;
  }
}

// A shell waits in the folder its line names, whatever the folder's name; when that name
// leads to another folder by the time the line comes, the shell runs none of it and
// says so.
TEST(WaitingShell, RunsTheLineOnlyInTheFolderItsPathStillLeadsTo) {
  testing::ScratchDir scratch;
  // Quotes, a substitution, backquotes and a backslash: if the name were ever pasted into a script
  // unquoted, `touch x` would run or the path would break.
  const auto folder = scratch.path() / "it's $(touch x) `y` \\ \"z\"";
  std::filesystem::create_directory(folder);
  auto line = shell("pwd; ls -A");
  line.working_dir = folder;
  EXPECT_EQ(ahead(line), cold(line));
  // The exact text matters beyond equality with cold(): pwd prints the folder and `ls -A` adds
  // nothing, so no file x was made by expanding the name.
  EXPECT_EQ(ahead(line).out, folder.string() + "\n");

  auto marks = shell("touch ran");
  marks.working_dir = folder;
  // The shell stays in the renamed folder while a new, empty one takes over the path, so the path
  // exists but leads elsewhere.
  const auto moved = ahead(marks, 0ms, [&] {
    std::filesystem::rename(folder, scratch.path() / "before");
    std::filesystem::create_directory(folder);
  });
  // Out and err are left empty in the expected value: the notice travels on the socket, apart from
  // anything the line itself might print, and 125 is the exit.
  EXPECT_EQ(moved, (Ran{.code = 125, .said_back = std::string(kWaitingShellMoved)}));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "before"));
}

// The shell waited before its line came; the line's clock starts with the line.
TEST(WaitingShell, SecondsCountFromTheLine) {
  // A clock running since the shell's start would show at least 2 after this wait; 1 is accepted
  // because a second may turn between the line's start and the echo.
  const auto ran = ahead(shell("echo $SECONDS"), 2500ms);
  EXPECT_TRUE(ran.out == "0\n" || ran.out == "1\n") << ran;
}

// Each variant copies the accepted line and changes one thing, so a refusal can be laid to that
// difference alone.
TEST(WaitingShell, TakesOnlyTheLineOfAShellStartedAsItsOwnWouldBe) {
  const auto line = shell("echo hi");
  const auto waiting = waiting_for_its_script(line);
  auto elsewhere = line;
  elsewhere.working_dir = "/tmp";
  auto other_environment = line;
  other_environment.env.emplace_back("X", "1");
  auto other_cut = line;
  other_cut.unset_env.pop_back();
  auto other_options = line;
  other_options.args.insert(other_options.args.begin(), "-e");
  auto other_program = line;
  other_program.program = "/bin/sh";
  auto with_input = line;
  with_input.stdin_data = "x";
  auto relative = line;
  relative.working_dir = "work";
  struct Case {
    const char* what;
    base::process::Command waiting;
    base::process::Command line;
    bool takes;
  };
  // The limit itself is still accepted and one byte more is not. The NUL case passes its length,
  // 8, because a plain C string would end after "echo a" and hide the byte.
  const Case cases[] = {
      {"its own line", waiting, line, true},
      {"a line as long as may be", waiting, shell(std::string(kWaitingScriptLimit, ':')), true},
      {"a longer line", waiting, shell(std::string(kWaitingScriptLimit + 1, ':')), false},
      {"a line with a NUL", waiting, shell(std::string("echo a\0b", 8)), false},
      {"another folder", waiting, elsewhere, false},
      {"another environment", waiting, other_environment, false},
      {"another cut of the environment", waiting, other_cut, false},
      {"other options", waiting, other_options, false},
      {"another program", waiting, other_program, false},
      {"a line with input", waiting, with_input, false},
      {"a folder named from elsewhere", waiting_for_its_script(relative), relative, false},
      {"a shell not waiting", line, line, false},
  };
  for (const auto& c : cases) EXPECT_EQ(can_take_script(c.waiting, c.line), c.takes) << c.what;
  // An argument after the script becomes the script's $0 in bash, and a -c given to another
  // program is not a bash script at all.
  EXPECT_FALSE(runs_a_script({.program = "/bin/bash", .args = {"-c", "echo", "name"}}));
  EXPECT_FALSE(runs_a_script({.program = "/usr/bin/python3", .args = {"-c", "print()"}}));
}

}  // namespace
}  // namespace tool::shell
