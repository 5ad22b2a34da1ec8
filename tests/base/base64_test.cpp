/*
 * Checks Base64 in the standard and the URL alphabet: known vectors, refusal of non-canonical
 * text, and round trips. Decoding is strict, so a given byte string has one accepted spelling for
 * an alphabet once the padding rule is fixed. The buffer forms, which append to or refill a
 * caller's string, are held to the same results and error texts as the plain ones.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using base::base64::Alphabet;
using base::base64::Padding;

TEST(Base64, EncodesKnownVectorsInBothAlphabets) {
  // The row FB FF BF FE is there for the two characters that differ between the alphabets: its
  // first three bytes split into 62, 63, 62, 63, giving +/+/ or -_-_. The `s` suffix on the last
  // row keeps the two zero bytes, which a plain literal would lose as it ends at the first one.
  const struct {
    std::string bytes;
    const char* standard;
    const char* url;
    const char* url_padded;
  } cases[] = {
      {"", "", "", ""},
      {"f", "Zg==", "Zg", "Zg=="},
      {"fo", "Zm8=", "Zm8", "Zm8="},
      {"foo", "Zm9v", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF\xFE", "+/+//g==", "-_-__g", "-_-__g=="},
      {"\0\0"s, "AAA=", "AAA", "AAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::base64::encode(c.bytes), c.standard);
    EXPECT_EQ(base::base64::encode_url(c.bytes), c.url);
    EXPECT_EQ(base::base64::encode_url(c.bytes, true), c.url_padded);
    EXPECT_EQ(base::base64::decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base::base64::decode_url(c.url), c.bytes) << c.url;
  }
}

// Leftover bits in the last character have to be zero. "Zg==" is 25, 32, or 011001 100000: eight
// bits for 'f' and four zeros. "Zh==" has 33, or 100001, so the spare bits are 0001 and it is
// refused even though the byte would be the same. A single character in the last group carries six
// bits, less than a byte, hence "impossible length"; this is reported for "Z===" ahead of its
// padding count.
TEST(Base64, StrictDecodingRefusesEveryOtherSpelling) {
  const struct {
    const char* text;
    Alphabet alphabet;
    Padding padding;
    const char* problem;  // empty when accepted
  } cases[] = {
      {"Zm8=", Alphabet::standard, Padding::required, ""},
      {"Zm8", Alphabet::standard, Padding::required, "missing padding"},
      {"Zm8=", Alphabet::url, Padding::forbidden, "padding not allowed"},
      {"Zm8", Alphabet::url, Padding::forbidden, ""},
      {"Zm8=", Alphabet::url, Padding::optional, ""},
      {"Zm8", Alphabet::url, Padding::optional, ""},
      {"Zg=", Alphabet::url, Padding::optional, "wrong amount of padding"},
      {"Zg===", Alphabet::standard, Padding::required, "wrong amount of padding"},
      {"Zm9v=", Alphabet::standard, Padding::required, "wrong amount of padding"},
      {"=", Alphabet::standard, Padding::required, "wrong amount of padding"},
      {"====", Alphabet::standard, Padding::required, "wrong amount of padding"},
      {"Zg==Zg==", Alphabet::standard, Padding::required, "padding before the end"},
      {"Z=g=", Alphabet::standard, Padding::required, "padding before the end"},
      {"Zm9vY", Alphabet::url, Padding::optional, "impossible length"},
      {"Z===", Alphabet::standard, Padding::required, "impossible length"},
      {"Zm9v YmFy", Alphabet::standard, Padding::required, "outside the alphabet"},
      {"Zm9v\nYmFy", Alphabet::standard, Padding::required, "outside the alphabet"},
      {"Zm9v\n", Alphabet::standard, Padding::required, "outside the alphabet"},
      {"-_-_", Alphabet::standard, Padding::required, "outside the alphabet"},
      {"+/+/", Alphabet::url, Padding::optional, "outside the alphabet"},
      {"Zm9\xC3\xA9", Alphabet::standard, Padding::required, "outside the alphabet"},
      {"Zh==", Alphabet::standard, Padding::required, "non-zero spare bits"},
      {"Zm9=", Alphabet::standard, Padding::required, "non-zero spare bits"},
      {"Zh", Alphabet::url, Padding::optional, "non-zero spare bits"},
  };
  for (const auto& c : cases) {
    const auto result = base::base64::decode(c.text, c.alphabet, c.padding);
    if (std::string(c.problem).empty()) {
      EXPECT_TRUE(result) << c.text << ": " << (result ? "" : result.error());
      // Accepted rows stop here; the checks below read the error, which exists only for a refused
      // text.
      continue;
    }
    ASSERT_FALSE(result) << c.text;
    EXPECT_NE(result.error().find(c.problem), std::string::npos) << c.text << ": " << result.error();
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // 254, 255 and 256 leave remainders 2, 0 and 1 when divided by 3, so each kind of ending is met
  // on long input as well as short.
  for (const std::size_t length : {0, 1, 2, 3, 254, 255, 256}) {
    // Takes the tail of the sequence, so length 1 is the byte 255, and length 256 covers all byte
    // values.
    const auto part = bytes.substr(bytes.size() - length);
    EXPECT_EQ(base::base64::decode(base::base64::encode(part)), part);
    EXPECT_EQ(base::base64::decode_url(base::base64::encode_url(part)), part);
    // decode_url takes padded text as well as the unpadded form that encode_url gives by default.
    EXPECT_EQ(base::base64::decode_url(base::base64::encode_url(part, true)), part);
  }
}

// The buffer forms: what a chunk frame of a megabyte is encoded and decoded through.
TEST(Base64, BufferFormsMatchThePlainOnes) {
  std::string out = "x:";
  // Appending keeps what is already in the string, here the "x:", whereas decode_into below
  // replaces the content.
  base::base64::encode_append("fo", out);
  EXPECT_EQ(out, "x:Zm8=");

  out = std::string(100, '?');  // a longer earlier chunk leaves nothing behind
  ASSERT_TRUE(base::base64::decode_into("Zm9vYmE=", out));
  EXPECT_EQ(out, "fooba");
  // Empty text is valid and still clears the buffer, so the "fooba" from before does not survive.
  ASSERT_TRUE(base::base64::decode_into("", out));
  EXPECT_EQ(out, "");

  // Offsets count from zero and point at the character at fault: in "Zm9vY!Fy" the '!' is at 5,
  // and in "Zm9vYh==" the 'h' with the spare bits is at 5. For an impossible length it is the lone
  // last character, 4 in "Zm9vY". "Zg==Zm9!" has two faults and reports the earlier one, the
  // padding at 2.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"Zm9vY!Fy", "invalid base64: character outside the alphabet at offset 5"},
      {"Zm9vYm!=", "invalid base64: character outside the alphabet at offset 6"},
      {"Zg==Zm9!", "invalid base64: padding before the end at offset 2"},
      {"Zm9vY", "invalid base64: impossible length at offset 4"},
      {"Zm9vYh==", "invalid base64: non-zero spare bits at offset 5"},
  };
  for (const auto& c : refused) {
    const auto plain = base::base64::decode(c.text);
    const auto into = base::base64::decode_into(c.text, out);
    ASSERT_FALSE(plain) << c.text;
    ASSERT_FALSE(into) << c.text;
    EXPECT_EQ(plain.error(), c.error);
    EXPECT_EQ(into.error(), c.error);
  }
}

}  // namespace
