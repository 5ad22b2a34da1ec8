// file-policy.toml: the protected check, adding and removing paths, and the view.
#include "app/policy/file_policy.h"

#include <gtest/gtest.h>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"

namespace {

using app::policy::file::is_protected;
using test_support::read_text;

// The fragment `/.ssh` has no closing slash, so `.sshkeys/a` is caught along with `.ssh/config`,
// and lower-casing catches `.SSH`. The folder `.aws` is free while `.aws/credentials` is not.
// Whole names keep their case: `.env` is refused, `.ENV` is not. A trailing `/` or `/.` does not
// hide the name, but an entry ending in `/..` is not taken for `.env`.
TEST(FilePolicyProtected, FragmentsMatchLowerCasedNamesMatchExactly) {
  struct Case {
    const char* entry;
    bool refused;
  };
  const Case cases[] = {
      {"/Users/u/.ssh/config", true},  {"/Users/u/.SSH/config", true},     {"/Users/u/.sshkeys/a", true},
      {"/Users/u/.aws", false},        {"/Users/u/.aws/credentials", true}, {"/Users/u/app/.env", true},
      {"/Users/u/app/.ENV", false},    {"/Users/u/app/.env/", true},        {"/Users/u/app/.env/.", true},
      {"/Users/u/app/.env/..", false}, {"~/.zshenv", false},                {"id_rsa", true},
      {"/", false},                    {"/ETC/passwd", true},               {"/home/u/project", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected(c.entry), c.refused) << c.entry;
}

// HOME is replaced as well, because the view reports the transfer folder, which lies under it.
class FilePolicyCommands : public testing::Test {
 protected:
  std::filesystem::path file() const { return config_.path() / "kestrelon" / "file-policy.toml"; }
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  test_support::TempFolder home_;
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  test_support::CommandHarness h_;
};

TEST_F(FilePolicyCommands, AddRemoveAndView) {
  EXPECT_EQ(h_.call("file_policy_add_path", {{"path", "/data/in"}, {"read", true}, {"write", false}}), "ok:null");
  EXPECT_EQ(h_.call("file_policy_add_path", {{"path", "/data/io"}, {"read", true}, {"write", true}}), "ok:null");
  // The flags choose the lists: `/data/in` goes to read_allow alone, `/data/io` to both. Adding
  // `/data/io` again changes neither.
  EXPECT_EQ(h_.call("file_policy_add_path", {{"path", "/data/io"}, {"read", true}, {"write", true}}), "ok:null");
  EXPECT_EQ(read_text(file()), "read_allow:\n- /data/in\n- /data/io\nwrite_allow:\n- /data/io\n");
  const std::string view = h_.call("file_policy_get");
  // The prefix ends after the first fragment, so later fragments can change without touching this
  // test; the base names are checked in full below.
  EXPECT_TRUE(view.starts_with(R"(ok:{"read_allow":["/data/in","/data/io"],"write_allow":["/data/io"],"transfer_dir":")" +
                               (home_.path() / "kestrelon-transfer").string() + R"(","protected_fragments":["/.ssh",)"))
      << view;
  EXPECT_NE(view.find(R"("protected_basenames":[".env",".env.local",".env.production","id_rsa","id_ed25519","id_ecdsa"]})"),
            std::string::npos);
  // Removal takes no flags and clears the path from both lists. write_allow is then empty, so its
  // key disappears from the file.
  EXPECT_EQ(h_.call("file_policy_remove_path", {{"path", "/data/io"}}), "ok:null");
  EXPECT_EQ(read_text(file()), "read_allow:\n- /data/in\n");
}

TEST_F(FilePolicyCommands, AProtectedPathIsRefusedWithoutTouchingTheFile) {
  // `/u/.ssh/id` contains the fragment `/.ssh`. The refusal comes before any write, so not even an
  // empty file appears.
  EXPECT_EQ(h_.call("file_policy_add_path", {{"path", "/u/.ssh/id"}, {"read", true}, {"write", true}}),
            R"(err:{"kind":"parse","detail":"'/u/.ssh/id' is a built-in protected path and cannot be allow-listed"})");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
