/*
 * Exercises the editing and parsing of an exec policy file through real files in a scratch
 * directory. Adding and removing a rule both load the file, change its allow list and write it
 * back, reporting true for a change and false when nothing needed doing. A file that fails to load
 * stops the edit with an error and stays as it was. The last test checks formatting and parsing as
 * inverses, without touching the disk.
 */
#include "cli/shell/exec_gate/exec_policy_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool::testing::read_file;
using tool::testing::ScratchDir;
using tool::testing::write_file;

TEST(ExecPolicyFile, AddAndRemoveEditTheAllowListOnly) {
  ScratchDir dir;
  const fs::path file = dir.path() / "kestrelon" / "exec-policy.toml";
  // The rule is stored without its outer blanks, which is why the second add of "git status" below
  // finds it present and returns false. Neither the directory nor the file exists yet, so this
  // call creates both.
  ASSERT_EQ(add_exec_rule(file, "  git status  "), true);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(add_exec_rule(file, "git status"), false);
  ASSERT_EQ(add_exec_rule(file, "/^make( |$)/"), true);

  // A key the parser doesn't know must not make the file unreadable: both rules still load, in the
  // order they were added.
  write_file(file, read_file(file) + "extra: kept-out\n");
  auto data = load_exec_policy_file(file);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->allow, (std::vector<std::string>{"git status", "/^make( |$)/"}));

  // Here the blanks are in the file itself, so removal has to compare trimmed texts to find " git
  // status ". The deny list must come through the rewrite unchanged.
  write_file(file, "allow: [\" git status \", make]\ndeny: [\"git push\"]\n");
  EXPECT_EQ(remove_exec_rule(file, "git status"), true);
  EXPECT_EQ(remove_exec_rule(file, "git status"), false);
  data = load_exec_policy_file(file);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->allow, std::vector<std::string>{"make"});
  EXPECT_EQ(data->deny, std::vector<std::string>{"git push"});
  EXPECT_THAT(read_file(file), ::testing::Not(HasSubstr("extra")));
}

TEST(ExecPolicyFile, EmptyRuleIsRefused) {
  ScratchDir dir;
  // Three blanks trim to nothing, and the refusal comes before anything is created on disk.
  const auto added = add_exec_rule(dir.path() / "p.toml", "   ");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message, "exec rule cannot be empty");
  EXPECT_FALSE(fs::exists(dir.path() / "p.toml"));
}

TEST(ExecPolicyFile, AFileThatCannotBeReadIsNeverReplaced) {
  ScratchDir dir;
  const fs::path file = dir.path() / "exec-policy.toml";
  // Entry k here is paired with entry k of messages, so both arrays must keep the same length and
  // order.
  const char* bad[] = {"allow: git\n", "allow: [a\n", "- a\n- b\n", "allow: [a]\nallow: [b]\n", "allow: [[a]]\n",
                     "allow:\n  - ls\x01\n"};
  const char* messages[] = {"\"allow\" must be a list of texts, not a text", "yaml: line", "expected a mapping",
                            "duplicate key \"allow\"", "an item is a list",
                            "yaml: line 2: a control character (\\x01)"};
  for (std::size_t k = 0; k < std::size(bad); ++k) {
    write_file(file, bad[k]);
    // Both edits run before the loop body starts, so the comparison of the file's content
    // afterwards covers the add and the remove together.
    for (auto result : {add_exec_rule(file, "ls"), remove_exec_rule(file, "ls")}) {
      ASSERT_FALSE(result.has_value()) << bad[k];
      EXPECT_EQ(result.error().kind, PolicyFileError::Kind::parse);
      EXPECT_THAT(result.error().message, HasSubstr(messages[k])) << bad[k];
    }
    EXPECT_EQ(read_file(file), bad[k]);
  }
  fs::remove(file);
  // A directory at the path fails as a read error rather than a parse error, since there is no
  // text to parse.
  fs::create_directory(file);  // not a regular file
  const auto added = add_exec_rule(file, "ls");
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().kind, PolicyFileError::Kind::read);
}

TEST(ExecPolicyFile, TextsSurviveARoundTrip) {
  // Each text would change meaning or be refused if written plainly in YAML: a leading blank, a
  // colon with a blank, a hash, quotes, and the control characters DEL and U+0085 (a line break,
  // bytes c2 85).
  const ExecPolicyData data{{" lead", "a: b", "# not a comment", "quote \" and \\ back", "/^x$/", "ünï",
                            "del \x7f and next\xc2\x85line"},
                           {}};
  auto again = parse_exec_policy(format_exec_policy(data));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->allow, data.allow);
  EXPECT_TRUE(again->deny.empty());
  // An empty text is a valid policy without rules, not a missing mapping.
  auto empty = parse_exec_policy("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->allow.empty());
}

}  // namespace
}  // namespace tool::shell
