// The stand-in's TOTP against the published test vectors, and Base32 both ways.
#include "devservice/totp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Totp, MatchesThePublishedSha1Vectors) {
  const std::string key = "12345678901234567890";
  struct Case {
    std::int64_t time;
    std::string code;
  };
  // The times 1111111109 and 1111111111 lie on either side of a 30-second boundary (1111111110 is
  // 30 times 37037037), so two seconds apart they give different codes.
  for (const auto& c : std::vector<Case>{{59, "94287082"},
                                         {1111111109, "07081804"},
                                         {1111111111, "14050471"},
                                         {1234567890, "89005924"},
                                         {2000000000, "69279037"},
                                         {20000000000, "65353130"}}) {
    EXPECT_EQ(devservice::totp::code_at(key, c.time, 8), c.code) << c.time;
    // The default length is six digits, the tail of the eight-digit code: 94287082 becomes 287082.
    // The vector 07081804 also shows that leading zeros are kept.
    EXPECT_EQ(devservice::totp::code_at(key, c.time), c.code.substr(2)) << c.time;
  }
}

TEST(Totp, Base32RoundTripsAndRefusesOtherCharacters) {
  EXPECT_EQ(devservice::totp::base32_encode("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  // The byte 0x66 is 01100110, which splits into 01100 (M) and 11000 (Y) after zero fill. No =
  // padding is written.
  EXPECT_EQ(devservice::totp::base32_encode("f"), "MY");
  EXPECT_EQ(devservice::totp::base32_decode("gezdgnbvgy3tqojqgezdgnbvgy3tqojq"), "12345678901234567890");
  EXPECT_EQ(devservice::totp::base32_decode("MY"), "f");
  // The digit 1 is not in the Base32 alphabet, which has A to Z and 2 to 7.
  EXPECT_FALSE(devservice::totp::base32_decode("MY1"));
  EXPECT_EQ(devservice::totp::code_for_secret("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 59), "287082");
  // A secret that cannot be decoded yields an empty code rather than an error.
  EXPECT_EQ(devservice::totp::code_for_secret("not base32!", 59), "");
}

}  // namespace
