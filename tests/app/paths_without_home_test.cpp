// With HOME unset the application looks for the tool's files where the tool itself does:
// under the home folder of the user's password entry, never under the current folder.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "app/agent_shell/daemon_files.h"
#include "app/identity/tool_identity.h"
#include "app/policy/file_policy.h"
#include "app/policy/policy_file.h"
#include "app/settings/scratch.h"
#include "app/tool/paths.h"

namespace {

// Looks the user up by id, so the result does not depend on HOME. An empty path stands for a
// missing entry or one without a folder.
std::filesystem::path password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::filesystem::path(entry->pw_dir) : std::filesystem::path();
}

TEST(PathsWithoutHome, FollowThePasswordEntryAsTheToolDoes) {
  const std::filesystem::path home = password_home();
  // An empty home would make the expected paths below relative, so the test stops here.
  ASSERT_FALSE(home.empty()) << "this user has no password entry with a home folder";
  test_support::ScopedEnv no_home("HOME", std::nullopt);
  // These overrides are cleared too, since an inherited value could move a root away from the home
  // folder.
  test_support::ScopedEnv no_root("KRCHATROOM_HOME", std::nullopt);
  test_support::ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  test_support::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> path;
    std::filesystem::path expected;
  };
  // For a home of /home/u the policy folder must be /home/u/.config/kestrelon and the data folder
  // must lie under /home/u/.local/share. A data_dir() without a value becomes an empty path, which
  // fails the comparison with the case's name instead of throwing.
  const Case cases[] = {
      {"identity root", [] { return app::identity::identity_root(); }, home / ".kestrelon" / "kr-chatroom"},
      {"policy folder", [] { return app::policy::config_root(); }, home / ".config" / "kestrelon"},
      {"daemon's pid file", [] { return app::agent_shell::pidfile(); },
       home / ".kestrelon" / "kr-chatroom" / "cli-shell" / "agent.pid"},
      {"transfer folder", [] { return std::filesystem::path(app::policy::file::transfer_dir()); },
       home / "kestrelon-transfer"},
      {"data folder", [] { return app::tool::paths::data_dir().value_or(""); },
       home / ".local" / "share" / std::string(app::tool::paths::bundle_id())},
  };
  for (const Case& c : cases) EXPECT_EQ(c.path(), c.expected) << c.name;
}

}  // namespace
