/*
 * Checks that a Content-Type header's charset is found and lowercased, and that it decides how a
 * body's bytes become UTF-8 text.
 */
#include "base/http_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpText, ReadsTheCharsetParameter) {
  struct Case {
    const char* content_type;
    std::optional<std::string> charset;
  };
  const Case cases[] = {
      {"application/json", std::nullopt},
      {"", std::nullopt},
      {"text/plain; charset=ISO-8859-1", "iso-8859-1"},
      {"text/plain;CharSet=\"UTF-8\"", "utf-8"},
      {"text/plain; format=flowed; charset=latin1 ", "latin1"},
      {"text/plain; notcharset=latin1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::http::charset_of(c.content_type), c.charset) << c.content_type;
}

TEST(HttpText, DecodesByTheNamedCharset) {
  struct Case {
    std::string bytes;
    const char* content_type;
    std::string text;
  };
  // A Latin-1 byte is its own code point, so E9 is U+00E9, written C3 A9. The other rows,
  // shift_jis among them, are read as UTF-8, where the stray byte FF becomes U+FFFD (EF BF BD).
  const Case cases[] = {
      {"caf\xe9", "text/plain; charset=iso-8859-1", "caf\xc3\xa9"},
      {"\xff", "text/plain; charset=Latin1", "\xc3\xbf"},
      {"caf\xc3\xa9", "application/json", "caf\xc3\xa9"},
      {"a\xff" "b", "application/json; charset=utf-8", "a\xef\xbf\xbd" "b"},
      {"a\xff" "b", "text/plain; charset=shift_jis", "a\xef\xbf\xbd" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::http::body_text(c.bytes, c.content_type), c.text) << c.content_type;
}

}  // namespace
