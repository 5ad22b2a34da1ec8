#include "cli/transfer/transfer_replies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tool::transfer {
namespace {

using nlohmann::json;

// Numbers come from the workspace's gateway: one that does not fit 64 signed bits must
// read as a missing one, never as whatever its conversion happens to give.
TEST(TransferReplies, NumbersBeyondSixtyFourBitsReadAsZero) {
  struct Case {
    std::string number;
    std::int64_t read;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"2.75", 2},
      {"-2.75", -2},
      {"9223372036854775808", 0},
      {"18446744073709551615", 0},
      {"9.3e18", 0},
      {"-9.3e18", 0},
      {"1e300", 0},
      {"\"7\"", 0},
  };
  for (const auto& c : cases) {
    const auto frame = json::parse(R"({"seq":)" + c.number + R"(,"bytes":)" + c.number + "}");
    EXPECT_EQ(read_download_chunk(frame)->seq, c.read) << c.number;
    EXPECT_EQ(read_upload_ack(frame).bytes, c.read) << c.number;
    const auto listing = read_workspace_listing(
        json::parse(R"({"files":[{"path":"a","size":)" + c.number + R"(,"mtime":)" + c.number + "}]}"));
    ASSERT_TRUE(listing.has_value()) << c.number;
    EXPECT_EQ(listing->at(0).size, c.read) << c.number;
    EXPECT_EQ(listing->at(0).mtime, c.read) << c.number;
  }
}

}  // namespace
}  // namespace tool::transfer
