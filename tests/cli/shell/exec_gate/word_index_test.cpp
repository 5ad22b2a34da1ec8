#include "cli/shell/exec_gate/word_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool::shell {
namespace {

using namespace std::string_literals;

// Short words (found by their keys), long ones and the empty one each keep their own
// number; words that differ only in trailing NUL bytes, or in length at all, are
// different words.
TEST(WordIndex, FindsEachWordItWasGivenAndNoOther) {
  const std::vector<std::string> added{"git", "g", "ls", "make", "makefile", "kestrelon", "", "git\0"s, "a\0\0b"s,
                                       "12345678", "123456789"};
  WordIndex index;
  for (std::size_t k = 0; k < added.size(); ++k) ASSERT_EQ(index.add(added[k]), k) << k;
  for (std::size_t k = 0; k < added.size(); ++k) EXPECT_EQ(index.find(added[k]), k) << k;
  for (const auto& absent :
       {"gi"s, "gitt"s, "git\0\0"s, "a\0b"s, "a\0\0b\0"s, "\0"s, "mak"s, "makefil"s, "kestrelo"s, "1234567"s}) {
    EXPECT_EQ(index.find(absent), WordIndex::kNone) << absent.size();
  }
}

TEST(WordIndex, KeepsTheFirstNumberOfAWordAddedAgain) {
  WordIndex index;
  EXPECT_EQ(index.add("git"), 0u);
  EXPECT_EQ(index.add("kestrelon"), 1u);
  EXPECT_EQ(index.add("git"), 0u);
  EXPECT_EQ(index.add("kestrelon"), 1u);
  EXPECT_EQ(index.add("tee"), 2u);
}

// Enough words that the table grows several times, with keys that share their low bytes.
TEST(WordIndex, FindsEveryWordAfterTheTableGrows) {
  WordIndex index;
  const auto word = [](int k) { return "w" + std::to_string(k); };
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(index.add(word(k)), static_cast<std::size_t>(k));
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(index.find(word(k)), static_cast<std::size_t>(k)) << k;
  EXPECT_EQ(index.find("w1000"), WordIndex::kNone);
  EXPECT_EQ(WordIndex().find("w1"), WordIndex::kNone);
}

}  // namespace
}  // namespace tool::shell
