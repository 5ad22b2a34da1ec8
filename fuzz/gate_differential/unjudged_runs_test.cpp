// The differential target's own parts: what the recording folder records of a line bash
// runs, and what the comparison makes of it against a reading. The readings here are of
// lines written for the test, not the gate's of the line that ran, so that each case
// shows one difference the comparison must find or must let pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/shell/exec_gate/line_reader.h"
#include "fuzz/gate_differential/recording_run.h"
#include "fuzz/gate_differential/unjudged_runs.h"

namespace tool::shell::differential {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr std::chrono::milliseconds kLimit{5000};

RecordedRun run_line(const std::string& line, WorkFolder work = {}, std::chrono::milliseconds limit = kLimit) {
  auto folder = RecordingFolder::create(work);
  EXPECT_TRUE(folder.has_value()) << folder.error();
  auto recorded = folder->run(line, limit);
  EXPECT_TRUE(recorded.has_value()) << recorded.error();
  return std::move(*recorded);
}

std::vector<std::string> described(const RecordedRun& recorded) {
  std::vector<std::string> out;
  for (const auto& run : recorded.runs) out.push_back(describe(run));
  return out;
}

TEST(RecordingFolderTest, RecordsEachStandInAndRealProgramByWhatItIsNotByTheNameItWasCalled) {
  const RecordedRun recorded =
      run_line("env s0 'a b' \"\" | s1; hash -p ../bin/d0 s2; s2 x; s0 & PATH=alt s0", {.other_search_folder = true});
  EXPECT_THAT(described(recorded),
              UnorderedElementsAre("env [s0] [a b] []", "s0 [a b] []", "s1", "d0 [x]", "s0", "alt/s0"));
  EXPECT_FALSE(recorded.timed_out);
}

// Returns at all only when the loop that left the shell's process group and session was
// killed too.
TEST(RecordingFolderTest, KillsWhatOutlivesTheLimitAlsoOutsideTheShellsProcessGroup) {
  const RecordedRun recorded = run_line("s0; setsid -f bash -c 'while :; do :; done'; while :; do :; done", {},
                                        std::chrono::milliseconds(1000));
  EXPECT_TRUE(recorded.timed_out);
  ASSERT_FALSE(recorded.runs.empty());
  EXPECT_EQ(describe(recorded.runs.front()), "s0");
}

struct ComparisonCase {
  std::string name;
  std::string line;     // what bash runs
  std::string reading;  // what the gate is taken to have read
  bool words_added = false;
  std::vector<std::string> differences;  // a part of each description, in order
};

void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }

class UnjudgedRunsTest : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(UnjudgedRunsTest, FindsExactlyTheRunsTheReadingDoesNotAccountFor) {
  const ComparisonCase& c = GetParam();
  const auto read = read_command_line(c.reading);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const RecordedRun recorded = run_line(c.line);
  const auto found = unjudged_runs(*read, recorded.runs, c.words_added);
  ASSERT_EQ(found.size(), c.differences.size()) << ::testing::PrintToString(found);
  for (std::size_t k = 0; k < found.size(); ++k) EXPECT_THAT(found[k], HasSubstr(c.differences[k]));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnjudgedRunsTest,
    ::testing::Values(
        ComparisonCase{"the_same_line", "s0 x; d0 'a b'", "s0 x; d0 'a b'", false, {}},
        ComparisonCase{"a_program_left_out", "s0; d0 y", "s0", false, {"ran d0 [y], which no simple command"}},
        ComparisonCase{"other_words", "s0 'a b'", "s0 a b", false, {"ran s0 [a b], where the gate read only s0 a b"}},
        ComparisonCase{"words_added_by_xargs", "s0 | xargs s1 x", "s0 | xargs s1 x; s1 x", true, {}},
        ComparisonCase{"a_real_program_left_out", "env s0", "s0", false, {"ran env [s0], which no simple command"}},
        // A branch not taken, a command after a failing &&, a loop that turns twice or
        // never, and words known only when the line runs.
        ComparisonCase{"commands_bash_runs_fewer_or_more_times",
                       "if f0; then d0; fi; f0 && d1; for v in x y; do s1 $v; done; while f0; do s2; done; s0 $(s1)",
                       "if f0; then d0; fi; f0 && d1; for v in x y; do s1 $v; done; while f0; do s2; done; s0 $(s1)",
                       false,
                       {}},
        ComparisonCase{"a_program_found_by_its_hashed_path", "hash -p ../bin/d0 s0; s0", "s0", false,
                       {"ran d0, which no simple command"}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace tool::shell::differential
