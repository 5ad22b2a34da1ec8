/*
 * Runs shell lines through split_command_line and compares the result with tables. One suite
 * expects a list of simple commands, in order and with nothing extra; the other expects a refusal
 * with a telling message. Both share SplitCase, so a new case is one more row in the table that
 * fits its outcome.
 */
#include "cli/shell/command_split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool::shell {
namespace {

// In the refusal suite the first entry of `commands` is a piece of the expected error message
// instead, so the list must not be empty there.
struct SplitCase {
  std::string name;
  std::string line;
  std::vector<std::string> commands;  // the texts reported, in order
};

// GoogleTest finds this through the parameter's namespace and shows the case's name, where it
// would otherwise dump the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> texts(const CommandLine& split) {
  std::vector<std::string> out;
  for (const auto& command : split.commands) out.emplace_back(command.text);
  return out;
}

class CommandSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandSplitTest, ReportsEverySimpleCommand) {
  const SplitCase& c = GetParam();
  const auto split = split_command_line(c.line);
  ASSERT_TRUE(split.has_value()) << c.line << " → " << split.error().message;
  // Order matters: in "for f in $(ls) `id` <(cat); do echo $f; done" the substitutions of the word
  // list come first, then the body's "echo $f". A substitution is also shortened to "$(…)" in the
  // text of the command around it.
  EXPECT_EQ(texts(*split), c.commands) << c.line;
}

// Comments run nothing; loop variables and word lists run nothing; the commands of a
// loop's body, a condition and a group are each reported.
INSTANTIATE_TEST_SUITE_P(
    Compound, CommandSplitTest,
    ::testing::Values(
        SplitCase{"comment_after_a_command", "touch X # echo", {"touch X"}},
        SplitCase{"comment_after_a_separator", "echo a;#x\necho b", {"echo a", "echo b"}},
        SplitCase{"comment_ignores_a_continuation", "echo a # c \\\ntouch X", {"echo a", "touch X"}},
        SplitCase{"hash_inside_a_word", "echo a#b", {"echo a#b"}},
        SplitCase{"comment_in_a_substitution", "echo $(# c\ntouch X)", {"echo $(…)", "touch X"}},
        SplitCase{"loop_word_list", "for f in echo; do touch X; done", {"touch X"}},
        SplitCase{"loop_variable", "for echo in a; do touch X; done", {"touch X"}},
        SplitCase{"loop_variable_named_do", "for do in echo; do touch X; done", {"touch X"}},
        SplitCase{"loop_without_word_list", "for f do echo; done; touch X", {"echo", "touch X"}},
        SplitCase{"loop_over_arguments", "for f; do touch X; done", {"touch X"}},
        SplitCase{"loop_header_on_lines", "for f # c\nin a b\n\ndo touch X\ndone", {"touch X"}},
        SplitCase{"loop_body_in_braces", "for f in a; { touch X; }", {"touch X"}},
        SplitCase{"loop_word_list_substitutions", "for f in $(ls) `id` <(cat); do echo $f; done",
                  {"ls", "id", "cat", "echo $f"}},
        SplitCase{"loop_after_a_bang", "! for f in a; do touch X; done", {"touch X"}},
        SplitCase{"conditions_and_branches", "if echo; then touch A; elif touch B; then touch C; else touch D; fi",
                  {"echo", "touch A", "touch B", "touch C", "touch D"}},
        SplitCase{"while_and_until", "while echo; do touch A; done; until touch B; do :; done",
                  {"echo", "touch A", "touch B", ":"}},
        SplitCase{"nested", "(for f in a; do { if x; then touch X; fi; }; done)", {"x", "touch X"}},
        SplitCase{"time_wrapper_stays_a_command", "time -p ls", {"time -p ls"}}));

// A class of its own, because a TEST_P runs for every table attached to its class; sharing one
// would send these lines through the success test too.
class CommandSplitRefusalTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandSplitRefusalTest, RefusesWhatItCannotFollow) {
  const SplitCase& c = GetParam();
  const auto split = split_command_line(c.line);
  // The streamed part is evaluated only when the assertion fails, which is just when `split` holds
  // a value to print.
  ASSERT_FALSE(split.has_value()) << c.line << " split into " << ::testing::PrintToString(texts(*split));
  EXPECT_THAT(split.error().message, ::testing::HasSubstr(c.commands.front())) << c.line;
}

// "time" is accepted before a plain command, as "time -p ls" above, but refused before a keyword
// or "!", also behind its options. In "echo hi >#x" the "#" starts a comment, which leaves the
// redirection without a target.
INSTANTIATE_TEST_SUITE_P(
    Compound, CommandSplitRefusalTest,
    ::testing::Values(
        SplitCase{"loop_without_do", "for fecho in a b; rm x", {"for loop needs do"}},
        SplitCase{"loop_without_body", "for f in a b", {"for loop needs do"}},
        SplitCase{"loop_variable_not_a_name", "for $x in a; do echo; done", {"variable name"}},
        SplitCase{"loop_word_list_redirected", "for f in a > x; do echo; done", {"for loop needs do"}},
        SplitCase{"arithmetic_loop", "for ((i = 0; i < 2; i++)); do echo; done", {"arithmetic for loops"}},
        SplitCase{"loop_after_time", "time for f do touch X; done", {"\"time\" before \"for\""}},
        SplitCase{"condition_after_time_options", "time -p -- if touch X; then :; fi", {"\"time\" before \"if\""}},
        SplitCase{"negation_after_time", "time ! touch X", {"\"time\" before \"!\""}},
        SplitCase{"redirection_into_a_comment", "echo hi >#x", {"needs a target"}}));

}  // namespace
}  // namespace tool::shell
