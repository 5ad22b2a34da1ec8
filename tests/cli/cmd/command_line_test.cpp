// Command selection and flag parsing against the real command tree.
#include "cli/cmd/command_line.h"

#include <gtest/gtest.h>

#include "cli/cmd/tree.h"
#include "cli/scratch.h"

namespace tool::cmd {
namespace {

using Words = std::vector<std::string>;

// Parses word lists in-process against the tree from command_tree() and checks the selected
// command, its flags and its positional words. This helper serves the cases that must parse: it
// records a failure and hands back a bare root invocation, so the remaining cases still run. Tests
// about refusals, messages or help call parse_command_line directly to see the error or the help
// mark. One test walks the whole tree, so a command added there is tried without a new table row.
ParsedCommandLine parse(const Command& root, const Words& words) {
  auto parsed = parse_command_line(root, words);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
  if (!parsed) return ParsedCommandLine{Invocation(root, root, {})};
  return std::move(*parsed);
}

// An empty path means the root command was selected. Otherwise the path holds full command names,
// so an alias typed as "rm" is expected as "remove".
struct SelectionCase {
  Words words;
  Words path;
  Words args;
};

TEST(CommandLine, SelectsCommandsOnlyWhereASubcommandMayStand) {
  const Command root = command_tree();
  // Once a word is no subcommand, the later ones are plain text: "what" keeps the root selected,
  // so "status" at the end stays a prompt word. Prefixes don't count either, as "stat" shows. The
  // first "--" is dropped and what follows is positional, even "--agent".
  const std::vector<SelectionCase> cases = {
      {{"status", "now"}, {"status"}, {"now"}},
      {{"what", "is", "my", "status"}, {}, {"what", "is", "my", "status"}},
      {{"ask", "status"}, {"ask"}, {"status"}},
      {{"stat"}, {}, {"stat"}},
      {{"policy", "file", "rm", "/tmp/x"}, {"policy", "file", "remove"}, {"/tmp/x"}},
      {{"byoa", "rm", "bot"}, {"byoa", "remove"}, {"bot"}},
      {{"--model", "status", "hello"}, {}, {"hello"}},  // a flag's value is never a command name
      {{"--", "status", "-v"}, {}, {"status", "-v"}},
      {{"room", "send", "rm_1", "--", "--agent", "x"}, {"room", "send"}, {"rm_1", "--agent", "x"}},
  };
  for (const SelectionCase& test : cases) {
    const ParsedCommandLine parsed = parse(root, test.words);
    EXPECT_EQ(parsed.invocation.path(), test.path) << ::testing::PrintToString(test.words);
    EXPECT_EQ(parsed.invocation.args(), test.args) << ::testing::PrintToString(test.words);
  }
}

TEST(CommandLine, FlagValueForms) {
  const Command root = command_tree();
  struct Case {
    Words words;
    std::string agent;
    bool stream;
    Words images;
    Words args;
  };
  // A repeated text flag or switch keeps its last value, while a repeated list flag collects them
  // in order. A list value is not split at commas: "a,b.png" stays one item. Flags that aren't
  // given read as empty text, false or an empty list.
  const std::vector<Case> cases = {
      {{"ask", "--agent", "bob", "hi"}, "bob", false, {}, {"hi"}},
      {{"ask", "hi", "--agent=bob", "there"}, "bob", false, {}, {"hi", "there"}},
      {{"ask", "--agent=", "hi"}, "", false, {}, {"hi"}},
      {{"ask", "--agent", "a", "--agent", "b"}, "b", false, {}, {}},
      {{"ask", "--stream", "x"}, "", true, {}, {"x"}},  // a switch never takes the next word
      {{"ask", "--stream", "--stream=false"}, "", false, {}, {}},
      {{"ask", "--image", "a,b.png", "--image=c.png", "q"}, "", false, {"a,b.png", "c.png"}, {"q"}},
  };
  for (const Case& test : cases) {
    const ParsedCommandLine parsed = parse(root, test.words);
    const Invocation& invocation = parsed.invocation;
    EXPECT_EQ(invocation.text("agent"), test.agent) << ::testing::PrintToString(test.words);
    EXPECT_EQ(invocation.toggle("stream"), test.stream) << ::testing::PrintToString(test.words);
    EXPECT_EQ(invocation.items("image"), test.images) << ::testing::PrintToString(test.words);
    EXPECT_EQ(invocation.args(), test.args) << ::testing::PrintToString(test.words);
  }
}

// Words a parser could take for lists, quoted texts or flags: each must reach the
// command as typed.
const Words kLiteralWords = {"[urgent]", "[a,b]", "[a-z]", "[abc]", "a,b", "[]", "{}", "'q'", "\"q\"", "", "-", "x=y"};

// Tells the tree walk which word counts a command takes, so that it tries just the lines that
// ought to parse. With a count of 2, exactly takes 2 alone, at_most takes 0 to 2, and at_least
// takes 2 or more.
bool accepts(ArgRule rule, size_t count) {
  const auto n = static_cast<size_t>(rule.count);
  switch (rule.kind) {
    case ArgRule::Kind::any: return true;
    case ArgRule::Kind::none: return count == 0;
    case ArgRule::Kind::exactly: return count == n;
    case ArgRule::Kind::at_most: return count <= n;
    case ArgRule::Kind::at_least: return count >= n;
  }
  return false;
}

// Positional words that satisfy the command's rule, so its flags can be tried alone.
Words filler(ArgRule rule) {
  // The other kinds accept zero words, so they get no filler. A rule of at least 2 gives "w0" and
  // "w1".
  const bool needs_count = rule.kind == ArgRule::Kind::exactly || rule.kind == ArgRule::Kind::at_least;
  Words words;
  for (int i = 0; needs_count && i < rule.count; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

// The head is taken by value, so the caller's list stays as it was and can be extended again for
// the next case.
Words joined(Words head, const Words& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Visits a command before its subcommands. The path holds the names to type after the program
// name, so the walk starts at the root with an empty path.
template <typename Visit>
void for_each_command(const Command& command, const Words& path, const Visit& visit) {
  visit(command, path);
  for (const Command& sub : command.subcommands) for_each_command(sub, joined(path, {sub.name}), visit);
}

// The ASSERT leaves just this function, so the caller goes on with its next word list after a
// failed parse.
void expect_args(const Command& root, const Words& words, const Words& args) {
  auto parsed = parse_command_line(root, words);
  ASSERT_TRUE(parsed.has_value()) << ::testing::PrintToString(words) << ": " << parsed.error().message;
  EXPECT_EQ(parsed->invocation.args(), args) << ::testing::PrintToString(words);
}

TEST(CommandLine, EveryCommandGetsItsWordsAndFlagValuesAsTyped) {
  const Command root = command_tree();
  for_each_command(root, {}, [&](const Command& command, const Words& path) {
    if (accepts(command.args, 1)) {
      for (const std::string& word : kLiteralWords) expect_args(root, joined(path, {word}), {word});
    }
    // All the words on one line also check that their order and number survive, including the
    // empty word.
    if (accepts(command.args, kLiteralWords.size())) expect_args(root, joined(path, kLiteralWords), kLiteralWords);
    // Five words are typed after the path and four are expected: the first "--" ends flag parsing
    // and vanishes, the second is an ordinary word.
    const Words after_dashes = {"a", "--agent", "-x", "--"};
    if (accepts(command.args, after_dashes.size()))
      expect_args(root, joined(path, {"a", "--", "--agent", "-x", "--"}), after_dashes);

    const Words positional = filler(command.args);
    for (const Flag& flag : command.flags) {
      // Integer flags and switches can't hold these texts, so just the two text kinds are tried.
      if (flag.kind != FlagKind::text && flag.kind != FlagKind::text_list) continue;
      // The two added values look like flags. After a flag that needs a value they must be taken
      // as that value.
      for (const std::string& value : joined(kLiteralWords, {"-x", "--y"})) {
        // Both spellings must give the same value. With "x=y" the second form holds two equals
        // signs, and just the first one separates name from value.
        for (const Words& given : {Words{"--" + flag.name, value}, Words{"--" + flag.name + "=" + value}}) {
          const Words words = joined(joined(path, given), positional);
          auto parsed = parse_command_line(root, words);
          ASSERT_TRUE(parsed.has_value()) << ::testing::PrintToString(words) << ": " << parsed.error().message;
          const Invocation& invocation = parsed->invocation;
          if (flag.kind == FlagKind::text) {
            EXPECT_EQ(invocation.text(flag.name), value) << ::testing::PrintToString(words);
          } else {
            // Exactly one item is expected, so "a,b" or "[a,b]" must not be taken apart.
            EXPECT_EQ(invocation.items(flag.name), Words{value}) << ::testing::PrintToString(words);
          }
          // Shows that the flag took its own value and none of the filler words.
          EXPECT_EQ(invocation.args(), positional) << ::testing::PrintToString(words);
        }
      }
    }
  });
}

TEST(CommandLine, IntegerFlagsAndDefaults) {
  const Command root = command_tree();
  // The first row gives the default; the others give the short flag with a separate value, the
  // short flag with the value attached, and the long form.
  const std::vector<std::pair<Words, std::int64_t>> cases = {
      {{"logs"}, 40}, {{"logs", "-n", "5"}, 5}, {{"logs", "-n5"}, 5}, {{"logs", "--lines=7"}, 7}};
  for (const auto& [words, lines] : cases)
    EXPECT_EQ(parse(root, words).invocation.integer("lines"), lines) << ::testing::PrintToString(words);

  const Invocation debug = parse(root, {"debug", "hello"}).invocation;
  EXPECT_EQ(debug.text("sender"), "debug-user");
  EXPECT_EQ(debug.text("via"), "web");
  EXPECT_EQ(debug.text("room"), "rm_debug");
  EXPECT_EQ(debug.integer("seq"), 0);
  EXPECT_EQ(parse(root, {"room", "join", "code"}).invocation.text("client-kind"), "external_agent");
}

TEST(CommandLine, ServerDefaultsFollowTheDevService) {
  {
    testing::ScopedEnv env({{"KESTRELON_DEV_SERVICE", std::nullopt}});
    // The tree is built after the variable is set, here and again below, so defaults worked out
    // while building it match the environment under test.
    const Command root = command_tree();
    EXPECT_TRUE(parse(root, {"update"}).invocation.text("server").starts_with("https://"));
  }
  testing::ScopedEnv env({{"KESTRELON_DEV_SERVICE", "http://127.0.0.1:4321"}});
  const Command root = command_tree();
  for (const Words& words : {Words{"update"}, Words{"doctor"}, Words{"room", "join", "code"}})
    EXPECT_EQ(parse(root, words).invocation.text("server"), "http://127.0.0.1:4321/chatroom");
  // Login names this flag "domain" where the other commands have "server", but its default follows
  // the same variable.
  EXPECT_EQ(parse(root, {"login"}).invocation.text("domain"), "http://127.0.0.1:4321/chatroom");
}

TEST(CommandLine, ShortVBelongsToTheSelectedCommand) {
  const Command root = command_tree();
  const Invocation on_root = parse(root, {"-v"}).invocation;
  EXPECT_TRUE(on_root.toggle("version"));
  const Invocation on_whoami = parse(root, {"whoami", "-v"}).invocation;
  EXPECT_TRUE(on_whoami.toggle("verbose"));
  // The root's -v is not inherited: a command without its own -v refuses it.
  EXPECT_FALSE(parse_command_line(root, {"status", "-v"}).has_value());
}

TEST(CommandLine, HelpSkipsThePositionalCheck) {
  const Command root = command_tree();
  // Push needs one word, so without the help flag this line would be refused, as the message table
  // below shows.
  auto parsed = parse_command_line(root, {"push", "--help"});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->help);
  EXPECT_EQ(parsed->invocation.path(), Words{"push"});
}

TEST(CommandLine, PositionalRuleMessages) {
  const Command root = command_tree();
  // The rows cover the exact, at-most, at-least and no-words rules. The last kind names the first
  // surplus word and the full command path, and "x y" stays one word because it was passed as one.
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"push"}, "accepts 1 arg(s), received 0"},
      {{"push", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"login", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"debug"}, "requires at least 1 arg(s), only received 0"},
      {{"id", "x y"}, "unknown command \"x y\" for \"kestrelon id\""},
      {{"policy", "exec", "nope"}, "unknown command \"nope\" for \"kestrelon policy exec\""},
  };
  for (const auto& [words, message] : cases) {
    auto parsed = parse_command_line(root, words);
    // Stops the test if the line parsed after all, since there would be no error to read below.
    ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(words);
    EXPECT_EQ(parsed.error().message, message);
  }
}

}  // namespace
}  // namespace tool::cmd
