// The real binary's `policy` commands against a scratch policy folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Ends the output of an add that changed something. Adds that change nothing and removals are
// compared without it.
constexpr const char* kHotReload = "    (hot-reloads into the running daemon on the next frame)\n";

TEST(PolicyCommand, FileAddRemoveAndList) {
  ScratchDir scratch;
  // The expected texts embed this path, so links in it are resolved first; otherwise output
  // holding the resolved form of a path would not match.
  const std::string home = fs::canonical(scratch.path()).native();
  fs::create_directories(home + "/docs");
  const std::string docs = home + "/docs";

  // With neither --read nor --write, an add goes to both lists at once.
  ToolRun run = run_tool({"policy", "file", "add", docs}, std::nullopt, home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "  ✓ added " + docs + " to read_allow + write_allow\n" + kHotReload);
  run = run_tool({"policy", "file", "add", docs}, std::nullopt, home);
  EXPECT_EQ(run.out, "  • " + docs + " already in read_allow + write_allow (no change)\n");
  run = run_tool({"policy", "file", "add", "--write", docs + "/../docs/*"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  ✓ added " + docs + "/* to write_allow\n" + kHotReload);

  run = run_tool({"policy", "file", "list"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  read_allow:\n    - " + docs + "\n  write_allow:\n    - " + docs + "\n    - " + docs + "/*\n");

  run = run_tool({"policy", "file", "rm", docs}, std::nullopt, home);
  EXPECT_EQ(run.out, "  ✓ removed from read_allow + write_allow\n");
  run = run_tool({"policy", "file", "remove", docs}, std::nullopt, home);
  EXPECT_EQ(run.out, "  • path was not present in either list (no change)\n");
  // An emptied list shrinks to one line with (none) instead of a bare heading.
  run = run_tool({"policy", "file", "list"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  read_allow: (none)\n  write_allow:\n    - " + docs + "/*\n");
}

TEST(PolicyCommand, ProtectedPathsCannotBeAllowListed) {
  ScratchDir scratch;
  const std::string home = fs::canonical(scratch.path()).native();
  // One path each from the home, config and state folders. None of these files exists in the
  // scratch folder, so the refusal rests on where the path points and not on what is found there.
  for (const std::string& path : {home + "/.netrc", home + "/config/kestrelon/exec-policy.toml", home + "/state/x"}) {
    const ToolRun run = run_tool({"policy", "file", "add", path}, std::nullopt, home);
    EXPECT_EQ(run.exit_code, 1) << path;
    EXPECT_THAT(run.err, HasSubstr("\"" + path + "\" is a built-in protected path and cannot be allow-listed"));
  }
  // The refusal comes before anything is stored: the policy file is not even created.
  EXPECT_FALSE(fs::exists(home + "/config/kestrelon/file-policy.toml"));
}

TEST(PolicyCommand, ExecAddRemoveAndList) {
  ScratchDir scratch;
  // No canonical form is needed here, as the expected exec messages hold no path.
  const std::string home = scratch.path().native();
  // The message quotes the rule as it was typed, but the rule is stored trimmed, which is why the
  // next add of the bare text counts as a repeat.
  ToolRun run = run_tool({"policy", "exec", "add", "  git status  "}, std::nullopt, home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string("  ✓ added \"  git status  \" to exec allow\n") + kHotReload);
  run = run_tool({"policy", "exec", "add", "git status"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  • \"git status\" already in allow (no change)\n");

  // Quotes tight against the words show that the outer spaces were not saved.
  const std::string stored = read_file(home + "/config/kestrelon/exec-policy.toml");
  EXPECT_THAT(stored, HasSubstr("\"git status\""));
  // The content is YAML whatever the file's extension says. One list is in flow style and the
  // other in block style, and both must read back the same way. The deny entry comes from this
  // hand-written file, not from a command.
  write_file(home + "/config/kestrelon/exec-policy.toml", "allow: [git status]\ndeny:\n  - git push\n");
  run = run_tool({"policy", "exec", "list"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  allow:\n    - git status\n  deny:\n    - git push\n");

  // A rule written by hand can be removed like an added one; a second removal changes nothing and
  // says so.
  run = run_tool({"policy", "exec", "rm", "git status"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  ✓ removed \"git status\" from exec allow\n");
  run = run_tool({"policy", "exec", "remove", "git status"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  • \"git status\" was not in the allow list (no change)\n");
}

// A rule or path reaches a line-based file and, through the listings, the terminal.
TEST(PolicyCommand, ControlCharactersAreRefusedAndListingsEscapeThem) {
  ScratchDir scratch;
  const std::string home = fs::canonical(scratch.path()).native();
  // Each case pairs a command line with its error, less the prefix and newline added in the
  // comparison. Where several control characters occur, the first is named: \r\n reports \r. The
  // bytes c2 9b are the UTF-8 form of U+009B, so that check has to see characters, not single
  // bytes. The 5000-byte rule breaks the 4096-byte limit without holding a control character.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"policy", "exec", "add", "ls \x1b[2J"}, "a command rule cannot hold control characters (found \\x1b)"},
      {{"policy", "exec", "add", "ls\r\nrm -rf ~"}, "a command rule cannot hold control characters (found \\r)"},
      {{"policy", "exec", "add", "ls \xc2\x9b" "2J"}, "a command rule cannot hold control characters (found \\u009b)"},
      {{"policy", "exec", "add", std::string(5000, 'a')}, "a command rule cannot be longer than 4096 bytes"},
      {{"policy", "file", "add", home + "/docs\nx"}, "a path cannot hold control characters (found \\n)"},
      {{"policy", "file", "add", "--read", home + "/\x1b]0;title\x07"}, "a path cannot hold control characters (found \\x1b)"},
  };
  // Standard error is matched whole, so the offending character can come back only as its escape,
  // not raw.
  for (const auto& c : refused) {
    const ToolRun run = run_tool(c.args, std::nullopt, home);
    EXPECT_EQ(run.exit_code, 1) << c.error;
    EXPECT_EQ(run.err, "error: " + c.error + "\n");
    EXPECT_EQ(run.out, "");
  }
  // Not even the config folder exists after six refusals, so the checks run ahead of any write.
  EXPECT_FALSE(fs::exists(home + "/config/kestrelon"));

  // Entries written some other way are shown escaped, and can still be removed.
  fs::create_directories(home + "/config/kestrelon");
  // The doubled backslashes leave \e and \r as YAML escapes in the file, and the YAML reader turns
  // them into a real escape character and carriage return. The é is not a control character and
  // must be listed unchanged.
  write_file(home + "/config/kestrelon/exec-policy.toml", "allow:\n  - \"ls\\e[2J\\rpwd\"\ndeny: [\"caf\u00e9\"]\n");
  // A raw newline here would make one entry look like two lines of the listing. The missing
  // write_allow key reads as an empty list.
  write_file(home + "/config/kestrelon/file-policy.toml", "read_allow: [\"/a\\nb\"]\n");
  ToolRun run = run_tool({"policy", "exec", "list"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  allow:\n    - ls\\x1b[2J\\rpwd\n  deny:\n    - café\n");
  run = run_tool({"policy", "file", "list"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  read_allow:\n    - /a\\nb\n  write_allow: (none)\n");
  // Unlike add, rm accepts control characters: it must match the entry's real characters, not the
  // escaped form that the listing shows. Its message escapes them again.
  run = run_tool({"policy", "exec", "rm", "ls\x1b[2J\rpwd"}, std::nullopt, home);
  EXPECT_EQ(run.out, "  ✓ removed \"ls\\x1b[2J\\rpwd\" from exec allow\n");
}

TEST(PolicyCommand, ABrokenFileIsReportedAndLeftAsItWas) {
  ScratchDir scratch;
  const std::string home = scratch.path().native();
  const std::string file = home + "/config/kestrelon/exec-policy.toml";
  fs::create_directories(home + "/config/kestrelon");
  // The flow list is not closed, so the YAML reader fails on it.
  write_file(file, "allow: [unclosed\n");
  // One command that would write and one that only reads. An add that took the unreadable file for
  // an empty policy would overwrite the rules the user had in it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"policy", "exec", "add", "ls"},
                                               std::vector<std::string>{"policy", "exec", "list"}}) {
    const ToolRun run = run_tool(args, std::nullopt, home);
    EXPECT_EQ(run.exit_code, 1);
    // Only the start of the reader's message is fixed here: the file's path and the mention of a
    // line.
    EXPECT_THAT(run.err, HasSubstr(file + ": yaml: line"));
  }
  EXPECT_EQ(read_file(file), "allow: [unclosed\n");
}

}  // namespace
}  // namespace tool::testing
