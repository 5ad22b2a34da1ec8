/*
 * Feeds a streaming decoder text cut at awkward places and checks what comes out after each piece
 * and at the end. The decoder keeps the bytes of an unfinished character between calls, so the
 * order of pieces matters and a finish has to follow the last one.
 */
#include "base/utf8_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8StreamDecoder, DeliversCompleteTextAtOnceAndHoldsOnlyAnIncompleteTail) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    // For "x F0 9F", "98", "80" the first push gives x and holds two bytes, the second gives
    // nothing and the third releases the whole four-byte character.
    std::vector<std::string> delivered;  // one per piece
    std::string at_end;
  };
  const Case cases[] = {
      {"plain text passes through", {"ab", "cd"}, {"ab", "cd"}, ""},
      {"two-byte character split across pieces", {"\xC3", "\xA9!"}, {"", "\xC3\xA9!"}, ""},
      {"four-byte character split three ways",
       {"x\xF0\x9F", "\x98", "\x80"},
       {"x", "", "\xF0\x9F\x98\x80"},
       ""},
      {"invalid byte replaced at once, later text not held",
       {"ab", "\xFF", "cd"},
       {"ab", "\xEF\xBF\xBD", "cd"},
       ""},
      {"held lead byte that the next piece does not continue",
       {"\xC3", "A"},
       {"", "\xEF\xBF\xBD" "A"},
       ""},
      {"incomplete tail flushed lossily at the end", {"ok\xE2\x82"}, {"ok"}, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    base::utf8::StreamDecoder decoder;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(decoder.push(c.pieces[i]), c.delivered[i]) << c.name << ", piece " << i;
    }
    EXPECT_EQ(decoder.finish(), c.at_end) << c.name;
    // The first finish has let go of the held bytes, so a second one must not replace them again.
    EXPECT_EQ(decoder.finish(), "") << c.name;
  }
}

}  // namespace
