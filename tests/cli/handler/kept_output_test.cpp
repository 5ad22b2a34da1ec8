#include "cli/handler/kept_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/handler/exec_handler.h"

namespace tool::handler {
namespace {

const std::string kMarker(kCwdMarker);

std::string numbered(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\n";
  return out;
}

// The same stream fed whole, byte by byte and in uneven pieces: what is kept must not
// depend on how the pipe happened to hand it over.
std::vector<KeptOutput> fed(const std::string& text, std::int64_t cap, std::size_t window) {
  std::vector<KeptOutput> all(3, KeptOutput(cap, window));
  all[0].append(text);
  for (const char c : text) all[1].append(std::string_view(&c, 1));
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 % 17 + 1) {
    all[2].append(std::string_view(text).substr(at, step));
  }
  return all;
}

struct CapCase {
  std::string name;
  std::string text;
  std::int64_t byte_cap;
  std::string want;
  std::int64_t lines;
  bool truncated;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CapOutputTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(CapOutputTest, CapsLinesThenBytesAndCountsTheWholeStream) {
  const auto& c = GetParam();
  for (const auto& kept : fed(c.text, c.byte_cap, 16)) {
    const auto capped = kept.capped(kOutputLineCap);
    EXPECT_EQ(capped.text, c.want);
    EXPECT_EQ(capped.lines, c.lines);
    EXPECT_EQ(capped.truncated, c.truncated);
    EXPECT_LE(kept.kept_bytes(), static_cast<std::size_t>(c.byte_cap) + 2 * (16 + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapOutputTest,
    ::testing::Values(CapCase{"empty", "", 10, "", 0, false},
                      CapCase{"no_final_newline", "a\nb", 100, "a\nb", 2, false},
                      CapCase{"exactly_200_lines_unchanged", numbered(200), 1 << 20, numbered(200), 200, false},
                      CapCase{"300_lines_keep_200_without_final_newline", numbered(300), 1 << 20,
                              numbered(200).substr(0, numbered(200).size() - 1), 300, true},
                      CapCase{"bytes_cut_inside_a_character", "h\xc3\xa9llo", 2, "h\xc3", 1, true},
                      CapCase{"lines_counted_past_what_is_kept", numbered(1000), 5, "1\n2\n3", 1000, true},
                      CapCase{"the_200th_line_end_past_the_cap", std::string(300, 'x') + "\n" + numbered(300), 10,
                              std::string(10, 'x'), 301, true},
                      CapCase{"cap_exactly_the_length", "abc\n", 4, "abc\n", 1, false}),
    [](const auto& p) { return p.param.name; });

struct SplitCase {
  std::string name;
  std::string text;
  std::string dir;
  std::string output;  // before capping
  std::int64_t lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCwdTest : public ::testing::TestWithParam<SplitCase> {};

// The wrapper's line: the folder between two markers, then a line feed.
std::string line_of(const std::string& dir) { return kMarker + dir + kMarker + "\n"; }

// A window of 32 bytes and a cap of 4096: what lies outside the window is gone, and
// the answer is still the one the whole text gives.
TEST_P(SplitCwdTest, TheLastLineInTheWindowDecidesAndOnlyItGoes) {
  const auto& c = GetParam();
  for (auto kept : fed(c.text, 4096, 32)) {
    const auto split = std::move(kept).split_cwd("/fb", kOutputLineCap);
    EXPECT_EQ(split.dir, c.dir);
    EXPECT_EQ(split.output.text, c.output.substr(0, 4096));
    EXPECT_EQ(split.output.lines, c.lines);
  }
}

const std::string kLong(5000, 'y');  // past the cap and the window
const std::string kFillsTheWindow = "/" + std::string(32 - 2 * kCwdMarker.size() - 2, 'd');  // with markers, line feed

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCwdTest,
    ::testing::Values(
        SplitCase{"last_line_wins", "out\n" + line_of("/fake") + line_of("/real"), "/real", "out\n" + line_of("/fake"),
                  2},
        SplitCase{"no_marker", "no marker\n", "/fb", "no marker\n", 1},
        SplitCase{"one_marker_alone", "x\n" + kMarker + "/d\n", "/fb", "x\n" + kMarker + "/d\n", 2},
        SplitCase{"blank_dir_falls_back", "x\n" + line_of(""), "/fb", "x\n", 1},
        SplitCase{"open_last_line_counts", "a\nb" + line_of("/d"), "/d", "a\nb", 2},
        SplitCase{"a_folder_name_with_a_line_feed_and_spaces", "a\n" + line_of("/x\n y "), "/x\n y ", "a\n", 1},
        // An exit trap writes after the wrapper's line; that is the command's output too.
        SplitCase{"output_after_the_line", "hi" + line_of("/d") + "bye\n", "/d", "hibye\n", 1},
        SplitCase{"long_output_then_the_wrappers_line", kLong + line_of("/w"), "/w", kLong, 1},
        SplitCase{"long_output_ending_in_a_line_feed", kLong + "\n" + line_of("/w"), "/w", kLong + "\n", 1},
        SplitCase{"long_output_and_output_after", kLong + line_of("/w") + "z\n", "/w", kLong + "z\n", 1},
        // The wrapper's line fills the window: whether the output's last line ended is
        // the byte just before it.
        SplitCase{"line_at_the_window_start", kLong + "\n" + line_of(kFillsTheWindow), kFillsTheWindow, kLong + "\n", 1},
        SplitCase{"line_at_the_window_start_after_an_open_line", kLong + line_of(kFillsTheWindow), kFillsTheWindow,
                  kLong, 1},
        // A line the command printed long before the end is its own text.
        SplitCase{"line_beyond_the_window", "a\n" + line_of("/old") + kLong, "/fb", "a\n" + line_of("/old") + kLong, 3}),
    [](const auto& p) { return p.param.name; });

TEST(KeptOutput, AnEndlessStreamKeepsTheCapAndTheWindowOnly) {
  KeptOutput kept(65536);
  const std::string piece(1 << 20, 'z');
  for (int i = 0; i < 100; ++i) kept.append(piece);
  kept.append(line_of("/here"));
  EXPECT_LE(kept.kept_bytes(), 65536 + 2 * (kMarkerWindow + 1));
  const auto split = std::move(kept).split_cwd("/fb", kOutputLineCap);
  EXPECT_EQ(split.dir, "/here");
  EXPECT_EQ(split.output.text, std::string(65536, 'z'));
  EXPECT_EQ(split.output.lines, 1);
  EXPECT_TRUE(split.output.truncated);
}

TEST(KeptOutput, ACapPastTheCeilingKeepsTheCeiling) {
  KeptOutput kept(std::int64_t(1) << 40);
  kept.append(std::string(kMaxKeptOutput + 10, 'q'));
  const auto capped = kept.capped(kOutputLineCap);
  EXPECT_EQ(capped.text.size(), static_cast<std::size_t>(kMaxKeptOutput));
  EXPECT_TRUE(capped.truncated);
}

}  // namespace
}  // namespace tool::handler
