// Which binary runs: the chosen one while something is at its path, else the managed
// one, decided from the file as it is at each call.
#include "app/settings/active_binary.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"
#include "app/settings/settings_file.h"

namespace app::settings {
namespace {

using test_support::TempFolder;

TEST(ResolveActiveBin, FollowsTheFileAtEachCall) {
  TempFolder scratch;
  const auto data = scratch.path() / "data";
  const auto managed = data / "bin" / "kestrelon";  // no file there: still the answer
  const auto real = scratch.write("tools/kestrelon", "#!/bin/sh\n", true);
  std::filesystem::create_symlink(real, scratch.path() / "link");
  std::filesystem::create_symlink(scratch.path() / "missing", scratch.path() / "dangling");

  EXPECT_EQ(resolve_active_bin(std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_active_bin(data), managed) << "no settings file";

  struct Case {
    std::string file;
    std::filesystem::path expected;
  };
  const std::string chosen = R"({"active_path": ")";
  const std::vector<Case> cases = {
      {chosen + real.string() + "\"}", real},
      {chosen + (scratch.path() / "link").string() + "\"}", scratch.path() / "link"},
      {chosen + (scratch.path() / "dangling").string() + "\"}", managed},
      {chosen + (scratch.path() / "nothing").string() + "\"}", managed},
      {chosen + "\"}", managed},
      {chosen + real.string() + R"(", "active_path": null})", managed},  // a repeated key: absent
      {"{ broken", managed},
  };
  for (const Case& c : cases) {
    scratch.write("data/settings.json", c.file);
    EXPECT_EQ(resolve_active_bin(data), c.expected) << c.file;
  }
}

TEST(ManagedPathText, ReplacesBadBytes) {
  EXPECT_EQ(managed_path_text(std::nullopt), std::nullopt);
  EXPECT_EQ(managed_path_text(std::filesystem::path("/data/b\xff/kestrelon")), "/data/b\xEF\xBF\xBD/kestrelon");
}

}  // namespace
}  // namespace app::settings
