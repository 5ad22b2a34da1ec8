// The chat table's local commands as the page calls them.
#include <gtest/gtest.h>

#include "app/commands/command_harness.h"

namespace {

using test_support::CommandHarness;

TEST(ChatCommands, ImageDataUrlAnswersItsOwnErrorRecord) {
  CommandHarness h;
  // The file holds four bytes, 0x89 and "PNG", whose base64 is the eight characters iVBORw== with
  // two of padding.
  const std::string png = h.scratch().write("a.png", "\x89PNG").string();
  EXPECT_EQ(h.call("image_data_url", {{"path", png}}), R"(ok:"data:image/png;base64,iVBORw==")");
  EXPECT_EQ(h.call("image_data_url", {{"path", h.scratch().path().string()}}),
            R"(err:{"kind":"parse","detail":"Is a directory"})");
  // This file opens, but reading from offset 0 fails because address zero is not mapped, so the
  // read error is covered.
  EXPECT_EQ(h.call("image_data_url", {{"path", "/proc/self/mem"}}),
            R"(err:{"kind":"parse","detail":"Input/output error"})");
}

}  // namespace
