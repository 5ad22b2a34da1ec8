// exec-policy.toml through the application's commands: the view, adding and removing
// rules, the file's written form, and a file it cannot read left as it was.
#include "app/policy/exec_policy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/commands/command_harness.h"
#include "app/settings/scratch.h"

namespace {

using test_support::read_text;

// Field order matters: xdg_ takes its value from config_, and h_ is built once the variable is
// set. Destruction runs the other way round, so the folder outlives its users. The policy file
// itself is not made here; a test writes it or a command creates it.
class ExecPolicyCommands : public testing::Test {
 protected:
  std::filesystem::path file() const { return config_.path() / "kestrelon" / "exec-policy.toml"; }
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  test_support::CommandHarness h_;
};

TEST_F(ExecPolicyCommands, EmptyAtFirstThenRulesInOrder) {
  // Spelled out in full, so a change to the built-in list has to be made here as well.
  const std::string builtin =
      R"(["vim","vi","nano","emacs","less","more","man","top","htop","btop","ssh","telnet","sudo","su","doas","tmux","screen","reboot","shutdown","halt"])";
  EXPECT_EQ(h_.call("exec_policy_get"), R"(ok:{"mode":"default_deny","allow":[],"deny":[],"builtin_deny":)" + builtin + "}");
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", "git status"}}), "ok:null");
  // Only the filled list is written. The file holds neither a deny key nor a mode, so the mode in
  // the view follows from the rules: default_deny without any, allowlist once an allow rule
  // exists.
  EXPECT_EQ(read_text(file()), "allow:\n- git status\n");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type; only the owner may read or write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The blanks around `true` belong to the rule and come back in the view. Repeating `git status`
  // succeeds without a second entry, and the same text may stand in both allow and deny.
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", " true "}}), "ok:null");
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", "git status"}}), "ok:null");
  EXPECT_EQ(h_.call("exec_policy_add_deny", {{"pattern", "git status"}}), "ok:null");
  EXPECT_TRUE(h_.call("exec_policy_get")
                  .starts_with(R"(ok:{"mode":"allowlist","allow":["git status"," true "],"deny":["git status"],"builtin)"));
  EXPECT_EQ(h_.call("exec_policy_remove_allow", {{"pattern", "git status"}}), "ok:null");
  EXPECT_EQ(h_.call("exec_policy_remove_allow", {{"pattern", " true "}}), "ok:null");
  EXPECT_EQ(h_.call("exec_policy_remove_deny", {{"pattern", "git status"}}), "ok:null");
  // Removing the last rule leaves the file in place with an empty mapping.
  EXPECT_EQ(read_text(file()), "{}\n");
}

TEST_F(ExecPolicyCommands, UnknownKeysAreDroppedAtTheFirstChange) {
  config_.write("kestrelon/exec-policy.toml", "allow: [ls]\nnote: kept until a change\n");
  // The loaded policy has no place for `note`, so the next save, made from that policy, writes
  // only the two lists.
  EXPECT_EQ(app::policy::exec::load(file()).allow, std::vector<std::string>{"ls"});
  EXPECT_EQ(h_.call("exec_policy_add_deny", {{"pattern", "rm"}}), "ok:null");
  EXPECT_EQ(read_text(file()), "allow:\n- ls\ndeny:\n- rm\n");
}

TEST_F(ExecPolicyCommands, AFileThatCannotBeReadShowsEmptyAndIsNotReplaced) {
  // In turn: a list left open, a repeated key, a mapping where a list belongs, a list at the top
  // level, and a list inside a list.
  for (const std::string bad : {"allow: [ls\n", "allow: ls\nallow: pwd\n", "allow: {a: 1}\n", "- just a list\n", "allow: [[x]]\n"}) {
    config_.write("kestrelon/exec-policy.toml", bad);
    // Reading still succeeds and shows the empty policy. Changing must fail, because saving that
    // empty view plus one rule would wipe out the hand-written text.
    EXPECT_NE(h_.call("exec_policy_get").find(R"("mode":"default_deny","allow":[],"deny":[])"), std::string::npos) << bad;
    const std::string refused = h_.call("exec_policy_add_allow", {{"pattern", "pwd"}});
    EXPECT_TRUE(refused.starts_with(R"(err:{"kind":"parse","detail":"cannot change a policy file that cannot be read)"))
        << refused;
    EXPECT_EQ(read_text(file()), bad);
  }
}

TEST_F(ExecPolicyCommands, AnArgumentOfTheWrongKindIsRefusedBeforeTheFile) {
  // The 45 characters compared end inside the command's name, so the rest of the message is left
  // open.
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", 3}}).substr(0, 45), "err:\"invalid args `pattern` for command `exec");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace

TEST_F(ExecPolicyCommands, RulesTheDaemonWouldSkipAreRefusedAndTheFileKept) {
  ASSERT_EQ(h_.call("exec_policy_add_allow", {{"pattern", "/^git (status|log)$/"}}), "ok:null");
  const std::string before = read_text(file());
  // Text between two slashes is a regular expression and must compile. Blanks around it are
  // dropped first, as ` /[a-/ ` is reported as `/[a-/`, and a rule of blanks alone counts as
  // empty. The first two refusals stop before the regex library's own wording.
  const struct {
    const char* command;
    const char* pattern;
    const char* refusal;
  } cases[] = {
      {"exec_policy_add_allow", "/git (status/", R"(err:{"kind":"parse","detail":"'/git (status/' is not a valid regular expression: )"},
      {"exec_policy_add_deny", " /[a-/ ", R"(err:{"kind":"parse","detail":"'/[a-/' is not a valid regular expression: )"},
      {"exec_policy_add_allow", "   ", R"(err:{"kind":"parse","detail":"a command rule cannot be empty"})"},
  };
  for (const auto& c : cases) {
    const std::string refused = h_.call(c.command, {{"pattern", c.pattern}});
    EXPECT_TRUE(refused.starts_with(c.refusal)) << c.pattern << " → " << refused;
  }
  EXPECT_EQ(read_text(file()), before);
  // A lone slash and a literal with brackets are substring rules, not expressions.
  EXPECT_EQ(h_.call("exec_policy_add_allow", {{"pattern", "/"}}), "ok:null");
  EXPECT_EQ(h_.call("exec_policy_add_deny", {{"pattern", "rm -rf ["}}), "ok:null");
}
