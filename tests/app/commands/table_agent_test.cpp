// The platform words the page asks for.
#include <gtest/gtest.h>

#include "app/tool/platform.h"
#include "app/commands/command_harness.h"

namespace {

// Detects the platform directly and compares the command's answer with it, so the test passes on
// amd64 and arm64 alike.
TEST(AgentCommands, PlatformStatusNamesThisBuild) {
  test_support::CommandHarness h;
  const auto platform = app::tool::detect_platform();
  EXPECT_EQ(platform.os, "linux");
  EXPECT_TRUE(platform.arch == "amd64" || platform.arch == "arm64") << platform.arch;
  EXPECT_TRUE(platform.supported);
  EXPECT_EQ(app::tool::release_asset_name(platform), "kestrelon-linux-" + platform.arch);
  // The unknown key is ignored, and the expected text takes its arch from the value detected
  // above.
  EXPECT_EQ(h.call("platform_status", {{"extra", true}}),
            R"(ok:{"os":"linux","arch":")" + platform.arch + R"(","supported":true})");
}

}  // namespace
