/*
 * Checks how a live policy follows its file over time and how it describes itself. The first test
 * plays a sequence on one policy object, where each step depends on the rules and the load time
 * left by the step before: bad file, good file, same-age rewrite, newer bad file, deleted file.
 * Log lines are captured to show which steps report a failure. The second test builds policies
 * straight from data and checks the JSON manifest.
 */
#include "cli/shell/exec_gate/exec_policy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "cli/scratch.h"
#include "cli/shell/daemon_log.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool::testing::ScratchDir;
using tool::testing::write_file;

void set_mtime(const fs::path& file, std::time_t seconds) {
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time, set to a whole second.
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

TEST(ExecPolicy, FollowsTheFileAndKeepsTheLastGoodRules) {
  std::vector<std::string> log;
  // The sink writes into the local vector by reference, so the previous sink is put back before
  // the test ends.
  const auto previous = set_log_sink([&](std::string_view line) { log.emplace_back(line); });
  ScratchDir dir;
  const fs::path file = dir.path() / "exec-policy.toml";
  write_file(file, "allow: [\"bad: [\"");  // invalid at start: empty policy
  ExecPolicy policy(file);
  const FilePolicy files(FilePolicyData{}, FileGateSetup{});
  const ExecScope commands_anywhere{files, {}, {}, {}};
  EXPECT_FALSE(policy.decide("ls", commands_anywhere).allowed);
  EXPECT_FALSE(policy.maybe_reload().has_value());  // never loaded: every check reads it
  EXPECT_FALSE(policy.maybe_reload().has_value());
  // Two lines stand in the log after construction and two failed checks, which makes log[2]
  // further down the line of the later bad edit.
  EXPECT_EQ(log.size(), 2u);

  // Times are set by hand so that "newer" doesn't depend on how fast the test runs. Starting 100
  // seconds back keeps even the later +10 in the past.
  const std::time_t loaded_at = ::time(nullptr) - 100;
  write_file(file, "allow: [ls]\n");
  set_mtime(file, loaded_at);
  ASSERT_TRUE(policy.maybe_reload().has_value());
  EXPECT_TRUE(policy.decide("ls -la", commands_anywhere).allowed);

  write_file(file, "allow: [git]\n");  // rewritten, but not newer than what was loaded
  set_mtime(file, loaded_at);
  EXPECT_TRUE(policy.maybe_reload().has_value());
  EXPECT_TRUE(policy.decide("ls -la", commands_anywhere).allowed);
  EXPECT_FALSE(policy.decide("git status", commands_anywhere).allowed);

  // A text where a list is due fails to parse. Being 10 seconds newer, the file is read, yet the
  // rules from [ls] stay in force.
  write_file(file, "allow: ls\n");
  set_mtime(file, loaded_at + 10);
  EXPECT_FALSE(policy.maybe_reload().has_value());
  EXPECT_TRUE(policy.decide("ls -la", commands_anywhere).allowed);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_THAT(log[2], HasSubstr("agent-shell: exec-policy reload parse failed: "));

  // A missing file counts as success: the loaded rules stay and nothing is logged.
  fs::remove(file);
  EXPECT_TRUE(policy.maybe_reload().has_value());
  EXPECT_TRUE(policy.decide("ls -la", commands_anywhere).allowed);
  EXPECT_EQ(log.size(), 3u);
  set_log_sink(previous);
}

TEST(ExecPolicy, ManifestListsRulesInForceAndTheBuiltins) {
  const ExecPolicy empty(ExecPolicyData{});
  const auto none = empty.manifest().to_json();
  EXPECT_EQ(none["mode"], "default-deny");
  EXPECT_EQ(none["allowed"], nlohmann::ordered_json::array());
  EXPECT_FALSE(none.contains("denied_extra"));
  // The list has a fixed order: "vim" at 19 comes right before "rm -rf" at 20, and index 25 is the
  // last of 26. A new builtin shifts these numbers.
  ASSERT_EQ(none["builtin_denied"].size(), 26u);
  EXPECT_EQ(none["builtin_denied"][0], "btop");
  EXPECT_EQ(none["builtin_denied"][19], "vim");
  EXPECT_EQ(none["builtin_denied"][20], "rm -rf");
  EXPECT_EQ(none["builtin_denied"][25], "> /dev/sd*");

  // Only one of the three allow rules survives: " git " is trimmed, "/(/" is a regular expression
  // with an unclosed group, and the empty text is dropped.
  const ExecPolicy some(ExecPolicyData{{" git ", "/(/", ""}, {"git push"}});
  const auto manifest = some.manifest().to_json();
  EXPECT_EQ(manifest["mode"], "allowlist");
  EXPECT_EQ(manifest["allowed"], nlohmann::ordered_json({"git"}));
  EXPECT_EQ(manifest["denied_extra"], nlohmann::ordered_json({"git push"}));
}

}  // namespace
}  // namespace tool::shell
