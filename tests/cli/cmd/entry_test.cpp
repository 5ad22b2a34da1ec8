// The real binary: exit status, the single error line, version and help output.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

// Runs the real binary with a word list and optional standard input, and checks its exit status
// and both output streams. A failure must exit with 1, write one error line and leave standard
// output empty; help and version must exit with 0 and leave standard error empty. The homes are
// fresh and hold no login or agent, so a prompt that is routed correctly ends in the "no local
// agents yet" error.
struct FailureCase {
  const char* label;
  std::vector<std::string> args;
  std::optional<std::string> stdin_text;
  std::string error_line;  // the whole of standard error
};

// GoogleTest finds this overload by argument type and prints the label for a failing case instead
// of the struct's raw bytes.
void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.label; }

class ToolEntryFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolEntryFailures, PrintOneErrorLineAndExitOne) {
  const FailureCase& test = GetParam();
  ScratchDir home;
  const ToolRun run = run_tool(test.args, test.stdin_text, home.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, test.error_line);
  EXPECT_EQ(run.out, "") << "no usage text on failure";
}

// Without a saved login or a local agent, a routed prompt reaches ask and stops there.
constexpr const char* kNoLocalAgent = "error: no local agents yet; create one: kestrelon byoa add\n";

// Where no parse error is expected, the error shows which command was reached. The bare prompts
// and "stat" must fail the same way as an explicit ask, so they were not refused as unknown
// commands. The alias row gets the remove command's own complaint about agent "x".
INSTANTIATE_TEST_SUITE_P(
    Table, ToolEntryFailures,
    ::testing::Values(
        FailureCase{"unknown_flag", {"--nope"}, {}, "error: unknown flag: --nope\n"},
        FailureCase{"flag_of_another_command", {"status", "--stream"}, {}, "error: unknown flag: --stream\n"},
        FailureCase{"missing_flag_value", {"logs", "-n"}, {}, "error: flag needs an argument: -n\n"},
        FailureCase{"no_args_allowed", {"ls-remote", "x"}, {}, "error: unknown command \"x\" for \"kestrelon ls-remote\"\n"},
        FailureCase{"unknown_subcommand", {"room", "bogus"}, {}, "error: unknown command \"bogus\" for \"kestrelon room\"\n"},
        FailureCase{"exactly_one_missing", {"push"}, {}, "error: accepts 1 arg(s), received 0\n"},
        FailureCase{"at_most_one", {"login", "a", "b"}, {}, "error: accepts at most 1 arg(s), received 2\n"},
        FailureCase{"at_least_two", {"room", "send", "rm_1"}, {}, "error: requires at least 2 arg(s), only received 1\n"},
        FailureCase{"bare_prompt_piped", {}, "hi\n", kNoLocalAgent},
        FailureCase{"bare_prompt_words", {"what", "is", "my", "status"}, {}, kNoLocalAgent},
        FailureCase{"ask_takes_a_command_word", {"ask", "status"}, {}, kNoLocalAgent},
        FailureCase{"subcommand_extra_word_ignored", {"stop", "now"}, {}, kNoLocalAgent},
        FailureCase{"alias", {"byoa", "rm", "x"}, {}, "error: agent \"x\" doesn't exist\n"},
        FailureCase{"prefix_is_no_name", {"stat"}, {}, kNoLocalAgent}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) { return std::string(case_info.param.label); });

TEST(ToolEntry, BadIntegerIsOneErrorLine) {
  ScratchDir home;
  const ToolRun run = run_tool({"logs", "--lines", "abc"}, {}, home.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
  // The wording is left open here, so counting newlines is what holds the message to a single
  // line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("abc"), std::string::npos) << run.err;
}

TEST(ToolEntry, VersionOnTheRootOnly) {
  ScratchDir home;
  for (const char* flag : {"--version", "-v"}) {
    const ToolRun run = run_tool({flag}, {}, home.path());
    EXPECT_EQ(run.exit_code, 0) << flag;
    // The version is spelled out, so this text has to change together with the version the binary
    // reports.
    EXPECT_EQ(run.out, "kestrelon version v0.5.48\n") << flag;
    EXPECT_EQ(run.err, "") << flag;
  }
}

// Each entry of lines is searched for on its own in the whole output, so their order is not
// checked. An entry may span a line break, as the alias row does.
struct HelpCase {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // each must appear in the output
};

void PrintTo(const HelpCase& test, std::ostream* out) { *out << test.label; }

class ToolEntryHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ToolEntryHelp, PrintsUsageAndExitsZero) {
  const HelpCase& test = GetParam();
  ScratchDir home;
  // The null device as standard input: the bare root then shows help instead of asking.
  const ToolRun run = run_tool(test.args, std::nullopt, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  for (const std::string& line : test.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// Help is asked for by a flag, by the help command, by a group without a subcommand and by the
// bare root. The space behind names such as "  add " keeps a longer name that merely starts the
// same from matching.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolEntryHelp,
    ::testing::Values(
        HelpCase{"bare_root", {}, {"Talk to kr-chatroom as a BYOA bot", "  kestrelon [prompt...] [flags]", "  agent-shell-stop "}},
        HelpCase{"root_flag", {"--help"}, {"  kestrelon [prompt...] [flags]", "-v, --version"}},
        HelpCase{"sub_flag_after_args", {"room", "join", "code", "-h"}, {"  kestrelon room join <invite-code> [flags]", "(default \"external_agent\")"}},
        HelpCase{"help_command", {"help", "logs"}, {"  kestrelon logs [flags]", "-n, --lines int", "(default 40)"}},
        HelpCase{"group_alone", {"policy", "file"}, {"  kestrelon policy file [command]", "  add ", "  remove ", "  list "}},
        HelpCase{"alias_listed", {"byoa", "rm", "--help"}, {"Aliases:\n  remove, rm"}}),
    [](const ::testing::TestParamInfo<HelpCase>& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace tool::testing
