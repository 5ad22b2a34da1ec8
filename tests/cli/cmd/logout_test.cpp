// The real binary's logout: the identity file goes, damaged or not.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;

// One home serves all the passes: each writes the identity afresh and must end with it gone, which
// leaves the empty state that the final run needs.
TEST(Logout, RemovesAValidOrDamagedIdentityAndSaysSoOnce) {
  ScratchDir home;
  const fs::path identity = home.path() / "state" / "identity.json";
  const std::string removed = "  ✓ removed " + identity.native() +
                              "\n"
                              "  · the VKR key on your zelto is still valid until you revoke it via:\n"
                              "        @agent revoke cli key <prefix>\n";
  fs::create_directories(identity.parent_path());
  // A usable login, text that is not JSON, and JSON with no key. All three must give the same
  // output, so removal cannot depend on the file being readable.
  for (const char* content : {R"({"d":"https://gw.example","k":"kr_abc"})", "{not json", R"({"d":"ftp://x"})"}) {
    write_file(identity, content);
    const ToolRun run = run_tool({"logout"}, std::nullopt, home.path());
    EXPECT_EQ(run.exit_code, 0) << content << ": " << run.err;
    EXPECT_EQ(run.out, removed) << content;
    EXPECT_FALSE(fs::exists(identity)) << content;
  }

  // With no identity left, logout still succeeds with exit 0; only the message differs.
  const ToolRun again = run_tool({"logout"}, std::nullopt, home.path());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "not logged in; nothing to do.\n");
}

TEST(Logout, AnIdentityThatCannotBeRemovedIsAnError) {
  ScratchDir home;
  // A folder with something in it stands where the file should be. A plain remove fails on that
  // even for root, which permission bits alone would not stop.
  fs::create_directories(home.path() / "state" / "identity.json" / "inner");
  const ToolRun run = run_tool({"logout"}, std::nullopt, home.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.starts_with("error: remove ")) << run.err;
}

}  // namespace
}  // namespace tool::testing
