// The reader against the shell itself: each line the gate admits runs under
// `/bin/bash --noprofile --norc -c`, with a search path of stub programs that log the
// words they were started with, and what ran must be exactly the simple commands the
// reader reported, program and words alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "cli/scratch.h"
#include "cli/shell/exec_gate/exec_gate.h"
#include "cli/shell/exec_gate/line_reader.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;

// Joins a command's name and words into one log line. A blank would not do, as `ls 'a b'` and `ls
// a b` would then log alike; with this byte the first has one separator and the second two. The
// stub script and `judged` must use the same byte.
constexpr char kWordSeparator = '\x1f';

// The rows fill the fields by position, so a new field belongs at the end. A row without variables
// or skipped commands gives `{}` in their places, and the fields after them may be left off.
struct BashCase {
  std::string name;
  std::string line;
  std::map<std::string, std::string> variables;  // in the shell's environment
  // Commands (by their text) that bash does not run: a branch not taken, a builtin, a
  // program that is no stub.
  std::vector<std::string> not_run;
  // The variables the line's builtins set, as the gate read them: for the commands after
  // them only.
  std::map<std::string, std::string> assigned = {};
  std::string found;  // what find's {} stands for in the commands it runs
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BashCase.
void PrintTo(const BashCase& c, std::ostream* os) { *os << c.name; }

// $NAME and ${NAME} in the value of a word with expansions (and no escaped $), as the
// shell fills them from `variables`.
std::string expanded(std::string_view value, const std::map<std::string, std::string>& variables) {
  std::string out;
  for (std::size_t at = 0; at < value.size();) {
    if (value[at] != '$') {
      out += value[at++];
      continue;
    }
    const bool braced = at + 1 < value.size() && value[at + 1] == '{';
    std::size_t from = at + (braced ? 2 : 1);
    std::size_t to = from;
    while (to < value.size() && (std::isalnum(static_cast<unsigned char>(value[to])) || value[to] == '_')) ++to;
    // No name follows the dollar, as in `$!` or a `$` at the end: the dollar is kept as text and
    // the scan goes on with the next byte.
    if (to == from) {
      out += value[at++];
      continue;
    }
    const auto found = variables.find(std::string(value.substr(from, to - from)));
    // A name missing from the map adds nothing, just as an unset variable expands to nothing.
    if (found != variables.end()) out += found->second;
    // Skips the closing brace without looking at it, which holds because the gate refuses
    // `${x:-y}` and other operators. In `${V}x` the name ends at 3, so the scan resumes at 4, on
    // the `x`.
    at = braced ? to + 1 : to;
  }
  return out;
}

// Each command the reader reported, as a stub logs it: its program's base name and its
// words, an unquoted word that expands to nothing left out.
std::vector<std::string> judged(const CommandLine& read, const BashCase& c) {
  std::vector<std::string> out;
  // A copy, because entries are struck off as they are met.
  std::vector<std::string> not_run = c.not_run;
  std::map<std::string, std::string> known = c.assigned;
  // `insert` leaves keys that are present alone, so a value the line itself assigned wins over the
  // one from the environment.
  known.insert(c.variables.begin(), c.variables.end());
  for (const auto& command : read.commands) {
    if (const auto skipped = std::ranges::find(not_run, command.text); skipped != not_run.end()) {
      // Removes one entry per skipped command, so a text that occurs twice in a line has to be
      // listed twice.
      not_run.erase(skipped);
      continue;
    }
    std::string logged(command.program_name);
    // Starts after the program, so in `A=1 ls x` the leading assignment is no part of the log
    // line, as a stub does not see it among its arguments either.
    for (std::size_t at = command.program + 1; at < command.words.size(); ++at) {
      const auto& word = command.words[at];
      std::string value = word.has(kExpanded) ? expanded(word.value, known) : std::string(word.value);
      if (!c.found.empty() && value == "{}") value = c.found;
      // With V=v and W="w w", the case "variables" gives the words v, vx, yv and "w w", while the
      // unquoted $MISSING vanishes. A quoted empty word stays, as bash passes it on. Values are
      // not split here, so a case with blanks in a value has to quote its use.
      if (value.empty() && !word.has(kQuoted)) continue;
      logged += kWordSeparator + value;
    }
    out.push_back(logged);
  }
  EXPECT_THAT(not_run, ::testing::IsEmpty()) << "commands the reader did not report";
  // Pipelines and background commands finish in no fixed order, so both sides are compared sorted:
  // the test checks which commands ran and how often, not when.
  std::ranges::sort(out);
  return out;
}

// GoogleTest builds a new fixture for each case, so each has its own folder, stubs and log, and no
// line logged by an earlier case can be counted.
class BashReadingTest : public ::testing::TestWithParam<BashCase> {
 protected:
  void SetUp() override {
    fs::create_directories(stubs);
    // One write per start, so the stubs of a pipeline cannot mix their lines.
    const std::string logger = std::string("#!/bin/sh\nline=${0##*/}\nfor a in \"$@\"; do line=\"$line") +
                               kWordSeparator + "$a\"; done\nprintf '%s\\n' \"$line\" >> \"$STUB_LOG\"\n";
    // The stubs write to the log and print nothing, so a substitution that runs one comes out
    // empty: `a$(tee)b` reaches cat as `ab`.
    for (const char* name : {"ls", "cat", "grep", "git", "tee", "wc"}) write_stub(name, logger);
    // Logs first and then fails, so `fail || ls` must show both programs.
    write_stub("fail", logger + "exit 1\n");
    // The launchers themselves, which start the stubs from the same search path.
    for (const char* name : {"env", "nice", "nohup", "setsid", "stdbuf", "time", "timeout", "xargs", "find", "sed",
                             "awk", "flock", "tar", "split", "ionice", "taskset", "chrt", "make", "script"}) {
      for (const char* folder : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(folder) + name)) {
          fs::create_symlink(std::string(folder) + name, stubs / name);
          // Without the break, a machine with the program in both folders would try to create the
          // same link twice, and create_symlink throws when the name is taken.
          break;
        }
      }
    }
  }

  void write_stub(const std::string& name, const std::string& script) {
    tool::testing::write_file(stubs / name, script);
    // The kernel starts a script by its `#!` line only if it is executable.
    fs::permissions(stubs / name, fs::perms::owner_all);
  }

  // What the stubs logged, sorted.
  std::vector<std::string> ran(const BashCase& c) {
    base::process::Command bash{.program = "/bin/bash", .args = {"--noprofile", "--norc", "-c", c.line}};
    // The search path holds the stub folder alone, so a program that is neither a stub nor a
    // linked launcher is not found and logs nothing.
    bash.env = {{"PATH", stubs.string()}, {"STUB_LOG", log.string()}};
    for (const auto& [name, value] : c.variables) bash.env.emplace_back(name, value);
    // Relative names in the cases, such as `stubs/ls`, `a.tar` and the telltale file X, are meant
    // from this folder.
    bash.working_dir = scratch.path();
    const auto finished = base::process::run(bash);
    // A function that returns a value cannot use ASSERT, so a failed start is recorded here and
    // the log is read all the same.
    EXPECT_TRUE(finished.has_value());
    std::vector<std::string> lines;
    // The first stub to start creates the log, so a line that starts none, such as `make
    // --version`, leaves no file and counts as an empty list.
    std::istringstream in(fs::exists(log) ? tool::testing::read_file(log) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
  }

  // Has to stay above `stubs` and `log`, whose initializers call it: members are initialized in
  // the order of their declaration.
  tool::testing::ScratchDir scratch;
  fs::path stubs = scratch.path() / "stubs";
  fs::path log = scratch.path() / "ran.log";
};

TEST_P(BashReadingTest, BashRunsExactlyTheCommandsTheGateJudged) {
  const BashCase& c = GetParam();
  const FilePolicy files(FilePolicyData{}, FileGateSetup{});
  // The rule "//" is a pattern with nothing between its slashes and admits each command, so a
  // refusal here comes from the gate's own reading.
  const auto decision = decide_exec(c.line, RuleList::compile({"//"}), RuleList::compile({}),
                                    {files, scratch.path().native(), {}, {}});
  // Stops the case before bash sees the line: what the gate refuses is not run.
  ASSERT_TRUE(decision.allowed) << decision.reason;
  const auto read = read_command_line(c.line);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(ran(c), judged(*read, c)) << c.line;
  // The cases spell out /usr/bin/touch because the search path has no touch; had bash evaluated
  // the quoted text, X would now stand in the working folder.
  EXPECT_FALSE(fs::exists(scratch.path() / "X")) << "a quoted $(…) ran";
}

// Skipped commands are given by their text as the reader reports it, quotes included. In
// "condition" `ls` succeeds, so `cat` runs and `grep`, `git` and `wc` are listed as not run. In
// "read_cluster" the `t` in `-dt` is the delimiter, so `a bt` is read up to it and leaves x=a and
// y=b. The function at the end turns names into test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AdmittedLines, BashReadingTest,
    ::testing::Values(
        BashCase{"quoting", "ls -l 'a b' \"c d\" e\\ f \"\\$x\" '\"' \"'\" a\\\\b \"a\\b\" \\#", {}, {}},
        BashCase{"lists", "git status; cat notes.txt && grep -n x notes.txt || wc", {}, {"wc"}},
        BashCase{"failure_then_or", "fail || ls\nwc -l", {}, {}},
        BashCase{"pipeline", "ls | cat | grep x", {}, {}},
        BashCase{"background", "ls & cat; wait", {}, {"wait"}},
        BashCase{"substitutions", "cat $(ls) \"$(git log)\" a$(tee)b x", {}, {}},
        BashCase{"nested_substitutions", "cat $(ls $(grep a)) \"$(wc -l)\"", {}, {}},
        BashCase{"variables", "A=1 ls \"$V\" ${V}x y$V \"${W}\" $MISSING", {{"V", "v"}, {"W", "w w"}}, {}},
        BashCase{"loop", "for f in v; do cat $f \"$f\"; done", {{"f", "v"}}, {}},
        BashCase{"loop_over_lines", "for f in v\ndo\n  cat $f\ndone", {{"f", "v"}}, {}},
        BashCase{"condition", "if ls; then cat; elif grep; then git; else wc; fi", {}, {"grep", "git", "wc"}},
        BashCase{"loops_that_do_not_turn", "while fail; do ls; done; until ls; do cat; done", {}, {"ls", "cat"}},
        BashCase{"group_and_subshell", "{ ls; cat; } > /dev/null; (grep x; git) 2>/dev/null", {}, {}},
        BashCase{"negation_and_time", "! ls || time -p cat", {}, {}},
        BashCase{"comments_and_continuations", "ls # cat\ncat \\\n  x; gr\\\nep y", {}, {}},
        BashCase{"unmatched_globs", "ls *.none [z] 'a*'", {}, {}},
        BashCase{"redirections", "cat 2>&1 >/dev/null </dev/null x; ls 2>/dev/null 3>&1 >&-", {}, {}},
        BashCase{"closing_words_as_arguments", "ls } fi done { then", {}, {}},
        BashCase{"bash_script", "/bin/bash -c 'ls; cat x | grep y'", {}, {"/bin/bash -c 'ls; cat x | grep y'"}},
        BashCase{"posix_sh_script", "/bin/sh -c 'ls \"a b\" && cat'", {}, {"/bin/sh -c 'ls \"a b\" && cat'"}},
        BashCase{"eval", "eval 'ls; cat' x", {}, {"eval 'ls; cat' x"}},
        BashCase{"trap", "trap 'ls t' EXIT; cat", {}, {"trap 'ls t' EXIT"}},
        BashCase{"time_past_the_start", "ls | time -p cat", {}, {"time -p cat"}},
        // Builtins by their option grammar: they set what the gate read, and run nothing.
        BashCase{"printf_names",
                 "printf -v x %s y; printf -v 'a[3]' %s '$(/usr/bin/touch X)'; ls \"$x\"",
                 {},
                 {"printf -v x %s y", "printf -v 'a[3]' %s '$(/usr/bin/touch X)'"},
                 {{"x", "y"}}},
        BashCase{"read_cluster", "printf 'a bt' | { read -dt x y; ls \"$x\" \"$y\"; }", {},
                 {"printf 'a bt'", "read -dt x y"}, {{"x", "a"}, {"y", "b"}}},
        BashCase{"read_to_a_nul", "printf 'p q\\0r' | { read -r -d '' x; ls \"$x\"; }", {},
                 {"printf 'p q\\0r'", "read -r -d '' x"}, {{"x", "p q"}}},
        BashCase{"mapfile", "printf 'l1\\nl2' | { mapfile -t lines; ls \"$lines\"; }", {},
                 {"printf 'l1\\nl2'", "mapfile -t lines"}, {{"lines", "l1"}}},
        BashCase{"wait", "ls & wait -n; cat & wait $!", {}, {"wait -n", "wait $!"}},
        BashCase{"declarations", "declare -a x; declare +x -r y='$(/usr/bin/touch X)'; export z=2; ls \"$y\" \"$z\"",
                 {},
                 {"declare -a x", "declare +x -r y='$(/usr/bin/touch X)'", "export z=2"},
                 {{"y", "$(/usr/bin/touch X)"}, {"z", "2"}}},
        BashCase{"tests", "test -v V && ls; [ -v 'a[1]' ] || cat; test -f \"$V\" || grep", {{"V", "v"}},
                 {"test -v V", "[ -v 'a[1]' ]", "test -f \"$V\""}},
        BashCase{"getopts", "getopts ab opt -b; ls \"$opt\"", {}, {"getopts ab opt -b"}, {{"opt", "b"}}},
        BashCase{"shell_options", "hash -r; set -euo pipefail; shopt -s nullglob; ls x; shopt -u nullglob", {},
                 {"hash -r", "set -euo pipefail", "shopt -s nullglob", "shopt -u nullglob"}},
        // Launchers: the outer command is no stub; what it launches is.
        BashCase{"wrappers", "timeout 5 ls -l; nice -n 5 grep x; nohup cat a; setsid -w wc; stdbuf -oL tee </dev/null",
                 {}, {"timeout 5 ls -l", "nice -n 5 grep x", "nohup cat a", "setsid -w wc", "stdbuf -oL tee </dev/null"}},
        BashCase{"nested_wrappers", "timeout 5 nice -n 5 env -u B A=1 cat x",
                 {}, {"timeout 5 nice -n 5 env -u B A=1 cat x", "nice -n 5 env -u B A=1 cat x", "env -u B A=1 cat x"}},
        BashCase{"scheduling_wrappers", "ionice -c 3 taskset 1 chrt -o 0 ls",
                 {}, {"ionice -c 3 taskset 1 chrt -o 0 ls", "taskset 1 chrt -o 0 ls", "chrt -o 0 ls"}},
        BashCase{"xargs", "xargs -0 cat </dev/null; ls | xargs -n 1 grep x", {}, {"xargs -0 cat </dev/null",
                                                                                  "xargs -n 1 grep x"}},
        BashCase{"find_exec_plus", "find stubs -name tee -exec cat {} +", {}, {"find stubs -name tee -exec cat {} +"},
                 {}, "stubs/tee"},
        BashCase{"find_exec_semicolon", "find stubs -name \\wc -exec grep -c x {} \\;", {},
                 {"find stubs -name \\wc -exec grep -c x {} \\;"}, {}, "stubs/wc"},
        BashCase{"find_execdir", "find stubs -name ls -execdir wc {} \\;", {}, {"find stubs -name ls -execdir wc {} \\;"},
                 {}, "./ls"},
        BashCase{"sed_and_awk", "sed -n 1p stubs/ls; awk -F, '{print $1}' stubs/ls",
                 {}, {"sed -n 1p stubs/ls", "awk -F, '{print $1}' stubs/ls"}},
        BashCase{"tar_to_command", "tar -cf a.tar stubs/ls && tar -xf a.tar --to-command='cat x'",
                 {}, {"tar -cf a.tar stubs/ls", "tar -xf a.tar --to-command='cat x'"}},
        BashCase{"tar_compress_program", "tar -cf a.tar -I 'cat x' stubs/ls", {}, {"tar -cf a.tar -I 'cat x' stubs/ls"}},
        BashCase{"split_filter", "split -n 1 --filter='wc -l' stubs/ls", {}, {"split -n 1 --filter='wc -l' stubs/ls"}},
        BashCase{"flock", "flock lk cat x && flock -w 5 lk -c 'ls y'", {}, {"flock lk cat x", "flock -w 5 lk -c 'ls y'"}},
        BashCase{"script_command", "script -qe /dev/null -c 'ls s' </dev/null >/dev/null", {{"SHELL", "/bin/sh"}},
                 {"script -qe /dev/null -c 'ls s' </dev/null >/dev/null"}},
        BashCase{"make_version", "make --version >/dev/null", {}, {"make --version >/dev/null"}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace tool::shell
