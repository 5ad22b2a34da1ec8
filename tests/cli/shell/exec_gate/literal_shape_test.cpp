/*
 * Compares a shortcut for simple anchored patterns with the RE2 engine it stands in for. A pattern
 * either yields a shape, which must then give the engine's answer on every sample text, or yields
 * nothing and is left to the engine. The first test crosses accepted patterns with texts chosen
 * around their edges; the second lists patterns that must yield no shape, even where a literal
 * reading would be possible.
 */
#include "cli/shell/exec_gate/literal_shape.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace tool::shell {
namespace {

// The search is unanchored, so a leading ^ is what ties a match to the start of the text. A
// pattern that doesn't compile counts as no match, and error logging is off to keep the test
// output quiet.
bool found_by_engine(const std::string &pattern, const std::string &text) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 compiled(pattern, options);
  return compiled.ok() && RE2::PartialMatch(text, compiled);
}

// Wherever a pattern has a literal shape, the shape decides as the engine does.
TEST(LiteralShape, DecidesAsTheEngineDoes) {
  // The first four spell the same ending, a blank or the end of the text, with either order and
  // either kind of group. The bare "^$", "^" and "^( |$)" have an empty literal: the first matches
  // only the empty text, the second matches everything. The last holds punctuation that has no
  // special meaning in a pattern.
  const std::vector<std::string> patterns{"^grep( |$)",   "^grep(?: |$)",
                                          "^grep($| )",   "^grep(?:$| )",
                                          "^grep",        "^grep$",
                                          "^git status$", "^git status",
                                          "^$",           "^",
                                          "^( |$)",       "^a-b_c/d=e,f:g@h%i~j!k#l&m;n<o>p'q\"r`s$"};
  // The newline entries matter because $ in RE2 means the very end of the text: "^grep$" must not
  // match "grep" followed by a newline, as it would in Perl. "grep" with a tab shows that the
  // ending accepts a blank and no other white space.
  const std::vector<std::string> texts{"",
                                       "grep",
                                       "grep ",
                                       "grep -c main src.c",
                                       "grepx",
                                       "gre",
                                       "grep\n",
                                       "grep\nx",
                                       "grep\t-c",
                                       " grep",
                                       "x grep",
                                       "GREP",
                                       "grep\xc3\xa9",
                                       "grep \xc3\xa9",
                                       "grep\xff",
                                       "git status",
                                       "git status -s",
                                       "git statusx",
                                       "git status\n",
                                       " ",
                                       "\n",
                                       "a-b_c/d=e,f:g@h%i~j!k#l&m;n<o>p'q\"r`s",
                                       "a-b_c/d=e,f:g@h%i~j!k#l&m;n<o>p'q\"r`s ",
                                       "\xc3\xa9t\xc3\xa9",
                                       "\xc3\xa9t\xc3\xa9 x",
                                       "\xc3\xa9t"};
  for (const auto &pattern : patterns) {
    const auto shape = LiteralShape::of(pattern);
    // Stops at the first pattern without a shape, since the next loop dereferences it.
    ASSERT_TRUE(shape.has_value()) << pattern;
    for (const auto &text : texts)
      EXPECT_EQ(shape->matches(text), found_by_engine(pattern, text)) << pattern << " in " << text;
  }
}

// Anything more than a literal test keeps the engine: operators, escapes,
// classes, flags, repeats, alternatives outside the one recognised ending, no
// leading ^.
TEST(LiteralShape, LeavesEveryOtherPatternToTheEngine) {
  // Some of these look close to a literal but mean something else. In "^grep|cat" the ^ belongs to
  // the first branch only, so "a cat" matches; plain "grep" is found anywhere in a text. Others,
  // such as "^gr[e]p" or a literal with a non-ASCII letter, are simply outside the accepted form.
  const std::vector<std::string> patterns{"grep( |$)",     "^grep( |$)x", "^grep( |x)",    "^grep(  |$)",  "^gre.p",
                                          "^grep\\b",      "^grep\\s",    "^grep+",        "^grep*",       "^grep?",
                                          "^grep{2}",      "^gr[e]p",     "^(?i)grep",     "^grep|cat",    "^grep$x",
                                          "^grep$$",       "^^grep",      "^\\Qgrep\\E",   "^grep( |$)$",  "^grep(|$)",
                                          "^grep\xc3\xa9", "^grep( |$)?", "^grep(?i: |$)", "^grep( |\\z)", "grep"};
  for (const auto &pattern : patterns) EXPECT_FALSE(LiteralShape::of(pattern).has_value()) << pattern;
}

}  // namespace
}  // namespace tool::shell
