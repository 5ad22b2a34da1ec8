// The stand-in's reading of upload forms.
#include "devservice/multipart_form.h"

#include <gtest/gtest.h>

namespace {

TEST(MultipartForm, PartsInOrderAndEveryWayABodyCanBeWrong) {
  // The quotes belong to the header syntax, so the delimiter to find in the body is --B-1.
  const std::string type = "multipart/form-data; boundary=\"B-1\"";
  // The second part has a lower-case header name, an unquoted name and an escaped quote and
  // backslash in its file name. Its content holds a line that differs from the delimiter in the
  // last character alone, so a match on the prefix would cut it short.
  const std::string body =
      "--B-1\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nweb/\r\n"
      "--B-1\r\ncontent-disposition: form-data; name=files; filename=\"a\\\"b\\\\c.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "line\r\n--B-2\r\n"
      "--B-1--\r\n";
  auto form = devservice::read_form(type, body);
  ASSERT_TRUE(form) << form.error();
  ASSERT_EQ(form->size(), 2u);
  EXPECT_EQ((*form)[0].name, "path");
  EXPECT_FALSE((*form)[0].file_name);
  EXPECT_EQ((*form)[0].content, "web/");
  EXPECT_EQ((*form)[1].name, "files");
  EXPECT_EQ((*form)[1].file_name, "a\"b\\c.txt");
  EXPECT_EQ((*form)[1].content_type, "text/plain");
  EXPECT_EQ((*form)[1].content, "line\r\n--B-2");

  struct Case {
    std::string type, body, error;
  };
  // The first two rows reuse the good body, so the type alone must cause the refusal.
  const std::vector<Case> refused = {
      {"application/json", body, "not multipart/form-data"},
      {"multipart/form-data", body, "no boundary"},
      {type, "--B-1\r\nContent-Disposition: form-data; name=x\r\n\r\nno end", "the body has no closing boundary"},
      {type, "junk--B-1\r\n", "the body does not open with the boundary"},
      {type, "--B-1\r\nno blank line\r\n--B-1--", "a part has no header end"},
  };
  for (const auto& c : refused) {
    auto read = devservice::read_form(c.type, c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
