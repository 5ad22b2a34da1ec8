/*
 * Tests the reader that turns a shell line into the simple commands it would run, or refuses the
 * line with a reason. Two table-driven suites share one case type: the first compares the
 * commands' texts in order, the second looks for a fragment of the refusal. The remaining tests
 * look inside a successful result, at word values and flags, redirections and the mark for a line
 * of one lone command. Together they pin a strict rule: a construct is either followed to its
 * inner commands or the line is refused.
 */
#include "cli/shell/exec_gate/line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its suite.
struct ReadCase {
  std::string name;
  std::string line;
  std::vector<std::string> expected;  // the commands' texts, in order; for refusals, part of the reason
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> texts(const CommandLine& read) {
  std::vector<std::string> out;
  for (const auto& command : read.commands) out.emplace_back(command.text);
  return out;
}

class LineReaderTest : public ::testing::TestWithParam<ReadCase> {};

// In the expected texts a substitution shows as $(…) and its content follows as commands of its
// own: "cat $(ls $(pwd)) x" gives "cat $(…) x", then "ls $(…)", then "pwd". For eval, the words
// lose their quotes, are joined with blanks and are read again: ls "-l;" pwd becomes "ls -l; pwd",
// hence "ls -l" and "pwd".
TEST_P(LineReaderTest, ReportsEverySimpleCommand) {
  const ReadCase& c = GetParam();
  const auto read = read_command_line(c.line);
  ASSERT_TRUE(read.has_value()) << c.line << " → " << read.error().message;
  EXPECT_EQ(texts(*read), c.expected) << c.line;
}

// Comments run nothing; loop variables and word lists run nothing; the commands of a
// loop's body, a condition, a group, a substitution and a script are each reported,
// each command before those inside it.
INSTANTIATE_TEST_SUITE_P(
    Compound, LineReaderTest,
    ::testing::Values(
        ReadCase{"comment_after_a_command", "touch X # echo", {"touch X"}},
        ReadCase{"comment_after_a_separator", "echo a;#x\necho b", {"echo a", "echo b"}},
        ReadCase{"comment_ignores_a_continuation", "echo a # c \\\ntouch X", {"echo a", "touch X"}},
        ReadCase{"hash_inside_a_word", "echo a#b", {"echo a#b"}},
        ReadCase{"comment_in_a_substitution", "echo $(# c\ntouch X)", {"echo $(…)", "touch X"}},
        ReadCase{"loop_word_list", "for f in echo; do touch X; done", {"touch X"}},
        ReadCase{"loop_variable", "for echo in a; do touch X; done", {"touch X"}},
        ReadCase{"loop_variable_named_do", "for do in echo; do touch X; done", {"touch X"}},
        ReadCase{"loop_without_word_list", "for f do echo; done; touch X", {"echo", "touch X"}},
        ReadCase{"loop_over_arguments", "for f; do touch X; done", {"touch X"}},
        ReadCase{"loop_header_on_lines", "for f # c\nin a b\n\ndo touch X\ndone", {"touch X"}},
        ReadCase{"loop_word_list_substitutions", "for f in $(ls) \"$(id)\"; do echo $f; done", {"ls", "id", "echo $f"}},
        ReadCase{"loop_after_a_bang", "! for f in a; do touch X; done", {"touch X"}},
        ReadCase{"conditions_and_branches", "if echo; then touch A; elif touch B; then touch C; else touch D; fi",
                 {"echo", "touch A", "touch B", "touch C", "touch D"}},
        ReadCase{"while_and_until", "while echo; do touch A; done; until touch B; do :; done",
                 {"echo", "touch A", "touch B", ":"}},
        ReadCase{"nested", "(for f in a; do { if x; then touch X; fi; }; done)", {"x", "touch X"}},
        ReadCase{"time_runs_its_pipeline", "time -p ls | cat", {"ls", "cat"}},
        ReadCase{"time_past_the_start_is_a_program", "ls | time cat", {"ls", "time cat", "cat"}},
        ReadCase{"time_before_a_compound_command", "time for f do touch X; done", {"touch X"}},
        ReadCase{"outer_before_inner", "cat $(ls $(pwd)) x", {"cat $(…) x", "ls $(…)", "pwd"}},
        ReadCase{"blanks_collapsed_and_redirections_kept", "ls   -l  2>&1 >  out.txt", {"ls -l 2>&1 >out.txt"}},
        ReadCase{"closing_words_as_arguments", "echo } fi done then", {"echo } fi done then"}},
        ReadCase{"shell_script", "ls; bash -c 'cat a | grep b'", {"ls", "bash -c 'cat a | grep b'", "cat a", "grep b"}},
        ReadCase{"eval_words", "eval ls \"-l;\" pwd", {"eval ls \"-l;\" pwd", "ls -l", "pwd"}},
        ReadCase{"wrapped_shell_script", "env A=1 nohup sh -c 'ls'",
                 {"env A=1 nohup sh -c 'ls'", "nohup sh -c 'ls'", "sh -c 'ls'", "ls"}}),
    [](const auto& p) { return p.param.name; });

class LineReaderRefusalTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LineReaderRefusalTest, RefusesWhatItCannotFollow) {
  const ReadCase& c = GetParam();
  const auto read = read_command_line(c.line);
  // The message dereferences the result, which is valid because it is built only when the
  // assertion fails, that is, when there is a value.
  ASSERT_FALSE(read.has_value()) << c.line << " read as " << ::testing::PrintToString(texts(*read));
  // Only the first expected entry is used, and as a fragment, so a refusal case needs at least
  // one.
  EXPECT_THAT(read.error().message, HasSubstr(c.expected.front())) << c.line;
}

// A closing word is named when it arrives where no construct can end. In "if ls then ls; fi" the
// word then is a plain argument of ls, so the condition is still open when fi comes. In "for fecho
// in a b; rm x" a command stands where do is due.
INSTANTIATE_TEST_SUITE_P(
    Compound, LineReaderRefusalTest,
    ::testing::Values(
        ReadCase{"loop_without_do", "for fecho in a b; rm x", {"a loop without do"}},
        ReadCase{"loop_without_body", "for f in a b", {"a loop without do"}},
        ReadCase{"loop_variable_not_a_name", "for $x in a; do echo; done", {"without a variable name"}},
        ReadCase{"loop_word_list_redirected", "for f in a > x; do echo; done", {"\">\" here"}},
        ReadCase{"loop_body_in_braces", "for f in a; { touch X; }", {"body in braces"}},
        ReadCase{"arithmetic_loop", "for ((i = 0; i < 2; i++)); do echo; done", {"arithmetic for loops"}},
        ReadCase{"redirection_into_a_comment", "echo hi >#x", {"a redirection without a target"}},
        ReadCase{"closing_brace_at_the_start", "} ; ls", {"\"}\" here"}},
        ReadCase{"fi_without_if", "ls; fi", {"\"fi\" here"}},
        ReadCase{"then_as_an_argument", "if ls then ls; fi", {"\"fi\" here"}},
        ReadCase{"word_after_a_group", "{ ls; } x", {"a word after the end of a compound command"}},
        ReadCase{"separator_alone", "ls ; ; ls", {"\";\" here"}},
        ReadCase{"unexpected_parenthesis", "ls )", {"\")\" here"}},
        ReadCase{"case_terminator", "ls ;; ls", {"case clauses"}},
        ReadCase{"double_quote_not_closed", "echo \"a", {"a double quote that is not closed"}},
        ReadCase{"deeply_nested_groups", [] {
                   // The 40 groups are never closed, so the depth limit has to stop the reader
                   // before it reaches the end of the line and could complain about that instead.
                   std::string line;
                   for (int k = 0; k < 40; ++k) line += "{ ";
                   return line + "ls";
                 }(),
                 {"nested too deeply"}}),
    [](const auto& p) { return p.param.name; });

// Every refusal of a construct outside the subset says so, before what it was.
TEST(LineReader, RefusalsOutsideTheSubsetSaySo) {
  // The last two lines are about bytes rather than syntax: a control character, and c3, which
  // begins a two-byte UTF-8 sequence that never ends.
  for (const char* line : {"echo ${x:-y}", "echo $'a'", "cat <<EOF", "echo `id`", "[[ -f x ]]", "ls |& cat",
                           "echo \x01", "echo \xc3"}) {
    const auto read = read_command_line(line);
    ASSERT_FALSE(read.has_value()) << line;
    EXPECT_THAT(read.error().message, ::testing::StartsWith("not understood by the exec gate: ")) << line;
  }
}

TEST(LineReader, WordsKeepWhatTheShellKnowsOfThemBeforeTheLineRuns) {
  // Any program but git, which refuses words computed at run time where an option may stand.
  const std::string line = "A=\"x y\" grep 'a b'\"c$d\" ${e} ~/f *.c \"*.c\" [x] [ {a,b} \\$g a\\\nb";
  const auto read = read_command_line(line);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->commands.size(), 1u);
  const auto& command = read->commands.front();
  // The assignment A="x y" takes index 0 of the words, so one assignment puts the program at index
  // 1.
  EXPECT_EQ(command.assignments, 1u);
  EXPECT_EQ(command.program, 1u);
  EXPECT_EQ(command.program_name, "grep");
  std::vector<std::string> values;
  std::vector<int> flags;
  for (const auto& word : command.words) {
    values.emplace_back(word.value);
    flags.push_back(word.flags);
  }
  // Values have their quotes removed and adjoining pieces joined, while expansions stay as
  // written: 'a b'"c$d" becomes the single word a bc$d.
  EXPECT_THAT(values, ElementsAre("A=x y", "grep", "a bc$d", "${e}", "~/f", "*.c", "*.c", "[x]", "[", "{a,b}", "$g",
                                  "ab"));
  // The flags keep what the values lose. The values of *.c and "*.c" are equal, but only the
  // unquoted one is a pattern; \$g counts as quoted, not expanded. A lone [ is no pattern, whereas
  // [x] and {a,b} are.
  EXPECT_THAT(flags, ElementsAre(kQuoted, 0, kQuoted | kExpanded, kExpanded, 0, kPattern, kQuoted, kPattern, 0,
                                 kPattern, kQuoted, 0));
  EXPECT_EQ(command.words[11].written, "ab");  // the continuation is left out
  EXPECT_TRUE(command.has_quoting);
  // Variables don't spoil this mark, since they add no command; a substitution would.
  EXPECT_TRUE(read->lone_command);
}

TEST(LineReader, RedirectionsNameTheFilesTheyOpen) {
  // Of the nine redirections, 2>&1, >&- and 3<&0 only copy or close descriptors and open no file,
  // which leaves six. The one inside the braces comes first, then those on the group in written
  // order.
  const auto read = read_command_line("{ cat < in 2>&1 >&- ; } >> log 2> err &> both &>> more >| forced 3<&0");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  std::vector<std::pair<bool, std::string>> opened;
  for (const auto& redirection : read->redirections) opened.emplace_back(redirection.writes, redirection.target.value);
  EXPECT_THAT(opened, ElementsAre(std::pair{false, std::string("in")}, std::pair{true, std::string("log")},
                                  std::pair{true, std::string("err")}, std::pair{true, std::string("both")},
                                  std::pair{true, std::string("more")}, std::pair{true, std::string("forced")}));
  // Braces alone are enough to lose the mark, even around a single command.
  EXPECT_FALSE(read->lone_command);
}

TEST(LineReader, OnlyALineOfOneCommandAloneIsALoneCommand) {
  // Outer blanks, a final newline and a comment add nothing that runs, so the command still counts
  // as alone.
  for (const char* line : {"ls -l", "  ls\n", "ls # note"}) {
    EXPECT_TRUE(read_command_line(line)->lone_command) << line;
  }
  // Any separator, operator, grouping or nested script ends the lone status, even when just one
  // command runs, as in "ls;" or sh -c with an empty script.
  for (const char* line : {"ls;", "ls &", "! ls", "(ls)", "{ ls; }", "ls | cat", "ls $(pwd)", "sh -c ''", "time ls"}) {
    EXPECT_FALSE(read_command_line(line)->lone_command) << line;
  }
}

}  // namespace
}  // namespace tool::shell
