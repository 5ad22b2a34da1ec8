// The policy files' YAML: every text the writer emits reads back as itself, the forms
// hand-written files use are read, and what lies outside the subset is refused.
#include "app/policy/policy_yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app::policy::yaml {
namespace {

std::string reread_item(const std::string& text, std::size_t indent) {
  const std::string pad(indent, ' ');
  const std::string doc = pad + "key:\n" + pad + "- " + scalar(text, indent) + "\n";
  auto node = parse(indent == 0 ? doc : "outer:\n" + doc);
  if (!node) return "error: " + node.error();
  const Node* map = &*node;
  if (indent > 0) map = &node->members.at(0).second;
  const Node& list = map->members.at(0).second;
  if (list.items.size() != 1 || list.items[0].kind != Node::Kind::scalar) return "not one text";
  return list.items[0].text;
}

TEST(PolicyYaml, WrittenTextsReadBackUnchanged) {
  const std::vector<std::string> texts = {
      "git status", "true", "NO", "null", "~", "", "42", "-rf", "0x1F", "3.5", " lead", "trail ", "a: b", "x #y",
      "it's", "say \"hi\"", "#hash", "[list]", "{map}", "*star", "&anchor", "!tag", "|pipe", ">fold", "%p", "@at",
      "`tick`", "line1\nline2", "ends\n", "two\n\n", "\nfirst", "tab\there", "caf\xC3\xA9", "$HOME/x", "~/docs",
      "a\x01" "b", "- dash", "?q", ":colon", "end:"};
  for (const auto& text : texts) {
    EXPECT_EQ(reread_item(text, 0), text) << scalar(text, 0);
    EXPECT_EQ(reread_item(text, 2), text) << scalar(text, 2);
  }
}

TEST(PolicyYaml, PlainWhereSafeQuotedWhereTypesWouldChange) {
  EXPECT_EQ(scalar("git status", 0), "git status");
  EXPECT_EQ(scalar("true", 0), "'true'");
  EXPECT_EQ(scalar("42", 0), "'42'");
  EXPECT_EQ(scalar("a\nb", 0), "|-\n  a\n  b");
}

TEST(PolicyYaml, HandWrittenForms) {
  auto node = parse(
      "# rules\n---\nallow:   # trailing comment\n  - 'ls'\n  - \"echo \\u00e9\"\n  - 7\ndeny: [rm, 'x y']\n"
      "empty:\nflow: []\nnested:\n- id: a\n  args:\n  - one\n- id: b\n  enabled: false\n");
  ASSERT_TRUE(node) << node.error();
  ASSERT_EQ(node->members.size(), 5u);
  const auto& allow = node->members[0].second;
  ASSERT_EQ(allow.items.size(), 3u);
  EXPECT_EQ(allow.items[1].text, "echo \xC3\xA9");
  EXPECT_TRUE(allow.items[2].plain);
  EXPECT_EQ(node->members[1].second.items[1].text, "x y");
  EXPECT_EQ(node->members[2].second.kind, Node::Kind::null);
  EXPECT_EQ(node->members[3].second.kind, Node::Kind::sequence);
  const auto& nested = node->members[4].second;
  ASSERT_EQ(nested.items.size(), 2u);
  EXPECT_EQ(nested.items[0].members[1].second.items[0].text, "one");
  EXPECT_EQ(nested.items[1].members[1].second.boolean(), false);
  EXPECT_EQ(parse("{}\n")->kind, Node::Kind::mapping);
  EXPECT_EQ(parse("# only a comment\n\n")->kind, Node::Kind::null);
}

TEST(PolicyYaml, ReadsTheFilesTheToolWrites) {
  // The tool double-quotes every text the way JSON does, "\b" and "\f" included.
  auto node = parse("allow:\n  - \"a\\bb\\fc\\u0001\\\"\"\ndeny: []\n");
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ(node->members.at(0).second.items.at(0).text, "a\bb\fc\x01\"");
  EXPECT_EQ(node->members.at(1).second.kind, Node::Kind::sequence);
}

TEST(PolicyYaml, AnEmptyKeyIsReadAsEmptyText) {
  for (const char* text : {": x\n", "- : x\n"}) {
    auto node = parse(text);
    ASSERT_TRUE(node) << text << node.error();
    const Node& mapping = node->kind == Node::Kind::sequence ? node->items.at(0) : *node;
    ASSERT_EQ(mapping.members.size(), 1u) << text;
    EXPECT_EQ(mapping.members[0].first, "") << text;
    EXPECT_EQ(mapping.members[0].second.text, "x") << text;
  }
}

TEST(PolicyYaml, RefusesNestingDeeperThanAnyPolicyNeeds) {
  std::string dashes;
  for (int level = 0; level < 200000; ++level) dashes += "- ";
  std::string keys;
  for (int level = 0; level < 200; ++level) keys += std::string(level, ' ') + "k:\n";
  for (const std::string& text : {dashes + "x\n", keys}) {
    auto node = parse(text);
    ASSERT_FALSE(node.has_value());
    EXPECT_NE(node.error().find("nested too deeply"), std::string::npos) << node.error();
  }
  EXPECT_TRUE(parse("- - - x\n").has_value());
}

TEST(PolicyYaml, RefusesWhatItDoesNotRead) {
  for (const char* text : {"a: &x 1\n", "a: *x\n", "a: !!str 1\n", "a: {b: 1}\n", "a: >\n  folded\n", "a: 1\n---\nb: 2\n",
                           "a:\n\t- x\n", "a: 'open\n", "a: [x\n", "a: b: c\n", "  a: 1\nb: 2\n", "\xFF: 1\n"}) {
    EXPECT_FALSE(parse(text).has_value()) << text;
  }
}

// A NUL in a plain scalar was read as other text than the file holds, so a policy the
// application wrote back could hold another rule.
TEST(PolicyYaml, RefusesControlCharactersWithTheirLine) {
  for (const std::string text : {std::string("le\0N", 4), std::string("allow:\n  - ls\n  - rm\x1b\n"),
                                 std::string("allow:\n  - \"a\x7f\"\n")}) {
    const auto read = parse(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_THAT(read.error(), ::testing::HasSubstr("a control character")) << read.error();
  }
  EXPECT_THAT(parse("allow:\n  - ls\n  - rm\x1b\n").error(), ::testing::StartsWith("line 3: "));
  EXPECT_TRUE(parse("allow:\r\n  - \"a\tb\"\r\n").has_value());
  // Escaped, a control is text like any other, and is written back escaped.
  const auto escaped = parse("- \"a\\u0085\\x01\"\n");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(scalar(escaped->items.at(0).text, 0), "\"a\\u0085\\x01\"");
  // The library reads \N and \_ as a bare byte: refused rather than kept as no text.
  EXPECT_FALSE(parse("- \"\\N\"\n").has_value());
}

}  // namespace
}  // namespace app::policy::yaml
