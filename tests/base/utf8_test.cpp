/*
 * Checks the UTF-8 helpers on whole texts and on single characters: lossy decoding, measuring the
 * valid start and the unfinished end, counting, truncating and encoding. The first test asks
 * several functions about the same input, so their answers must agree with one another. The last
 * one encodes a code point and decodes it again.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

// Both lengths are in bytes. The tail counts bytes at the end that further input could still
// complete: "ab E2 82" has a valid prefix of 2 and a tail of 2, while "ab E0 80" has a tail of 0,
// because no byte after it can make it valid.
struct LossyCase {
  std::string input;
  std::string expected;
  std::size_t valid_prefix;
  std::size_t incomplete_tail;
};

TEST(Utf8, ReplacesEachMaximalInvalidSubpartAndMeasuresPrefixAndTail) {
  // How many replacements appear depends on where a sequence first becomes impossible. E2 82 is a
  // good beginning, so with "(" after it the two bytes give one replacement; E0 must be followed
  // by A0 to BF, so in E0 80 AF each byte gives its own. Literals such as "\xBF" "b" are split
  // because a hex escape would take the b as another digit.
  const LossyCase cases[] = {
      {"", "", 0, 0},
      {"plain", "plain", 5, 0},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9, 0},
      {"\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 10, 0},
      // stray continuation bytes: one replacement each
      {"a\x80\xBF" "b", "a" + fffd + fffd + "b", 1, 0},
      // bytes that never start a sequence
      {"\xC0\xAF", fffd + fffd, 0, 0},
      {"\xC1\xBF", fffd + fffd, 0, 0},
      {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd, 0, 0},
      {"\xFF", fffd, 0, 0},
      // overlong three- and four-byte forms: the lead alone is the subpart
      {"\xE0\x80\xAF", fffd + fffd + fffd, 0, 0},
      {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd, 0, 0},
      // surrogates
      {"\xED\xA0\x80", fffd + fffd + fffd, 0, 0},
      {"\xED\xBF\xBF", fffd + fffd + fffd, 0, 0},
      {"\xED\x9F\xBF", "\xED\x9F\xBF", 3, 0},
      // above U+10FFFF
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 0, 0},
      // a sequence cut short by a non-continuation byte is one replacement
      {"\xE2\x28\xA1", fffd + "(" + fffd, 0, 0},
      {"\xE2\x82(", fffd + "(", 0, 0},
      {"\xF0\x9F\x98(", fffd + "(", 0, 0},
      {"\xF0\x9F\xE2\x82\xAC", fffd + "\xE2\x82\xAC", 0, 0},
      // truncated at the end: could still become valid
      {"ab\xC3", "ab" + fffd, 2, 1},
      {"ab\xE2\x82", "ab" + fffd, 2, 2},
      {"\xF0\x9F\x98", fffd, 0, 3},
      {"\xF4\x8F", fffd, 0, 2},
      {"\xE0\xA0", fffd, 0, 2},
      // ends on bytes that can never become valid
      {"ab\xE0\x80", "ab" + fffd + fffd, 2, 0},
      {"ab\xED\xA0", "ab" + fffd + fffd, 2, 0},
      {"ab\xF4\x90", "ab" + fffd + fffd, 2, 0},
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + fffd, 3, 0},
      {"\xF0\x9F\x98\x80\x80\x80", "\xF0\x9F\x98\x80" + fffd + fffd, 4, 0},
      {"a\0b"s, "a\0b"s, 3, 0},
  };
  for (const auto& c : cases) {
    // Adds the input, with unprintable bytes escaped, to the failures below, which would otherwise
    // not tell which row they belong to.
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(base::utf8::decode_lossy(c.input), c.expected);
    EXPECT_EQ(base::utf8::valid_prefix_length(c.input), c.valid_prefix);
    // Validity needs no column of its own: text is valid exactly when its valid prefix covers it,
    // which holds for the empty text too (0 == 0).
    EXPECT_EQ(base::utf8::is_valid(c.input), c.valid_prefix == c.input.size());
    EXPECT_EQ(base::utf8::incomplete_tail_length(c.input), c.incomplete_tail);
    // Whatever went in, the lossy result must itself be valid UTF-8.
    EXPECT_TRUE(base::utf8::is_valid(base::utf8::decode_lossy(c.input)));
  }
}

TEST(Utf8, CountsAndTruncatesWholeCharacters) {
  // The four characters take 1, 2, 3 and 4 bytes, so the cuts between them fall at 1, 3, 6 and 10.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(base::utf8::count_chars(text), 4u);
  EXPECT_EQ(base::utf8::count_chars(""), 0u);
  const struct {
    std::size_t max_chars;
    std::size_t kept_bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {99, 10}};
  // A limit of 2 keeps 3 bytes, the a and the whole é; a limit of 99, beyond the four characters,
  // keeps the full 10.
  for (const auto& c : cases) {
    EXPECT_EQ(base::utf8::truncate_chars(text, c.max_chars), text.substr(0, c.kept_bytes))
        << c.max_chars;
  }
}

// The rows sit on the edges where the encoding grows by a byte, such as 0x7F and 0x80 or 0x7FF and
// 0x800. Surrogates and values above 0x10FFFF are no scalars and come out as U+FFFD.
TEST(Utf8, AppendEncodesScalarsAndReplacesNonScalars) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {U'\0', "\0"s},          {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},     {0x800, "\xE0\xA0\x80"}, {0xFFFD, fffd},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, fffd},          {0xDFFF, fffd},         {0x110000, fffd},
  };
  for (const auto& c : cases) {
    std::string out;
    base::utf8::append(out, c.code_point);
    EXPECT_EQ(out, c.bytes) << static_cast<std::uint32_t>(c.code_point);
    // A replaced code point cannot come back: 0xD800 is written as U+FFFD and decodes to that.
    // U+FFFD given as itself has the same bytes but does survive the round trip, so it stays in.
    if (c.bytes != fffd || c.code_point == 0xFFFD) {
      const auto decoded = base::utf8::decode_next(out);
      EXPECT_EQ(decoded.step, base::utf8::Step::character);
      EXPECT_EQ(decoded.code_point, c.code_point);
      EXPECT_EQ(decoded.length, out.size());
    }
  }
}

}  // namespace
