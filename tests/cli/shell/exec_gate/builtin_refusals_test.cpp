/*
 * Puts command texts behind paddings of growing length and checks which label the matcher returns,
 * or that it returns an empty one for a near miss.
 */
#include "cli/shell/exec_gate/builtin_refusals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tool::shell {
namespace {

// Each pattern found wherever it stands in the line's blocks of sixteen bytes, and a near
// miss found nowhere.
TEST(BuiltinDestructiveLabel, FindsEachPatternWhereverItStands) {
  const std::pair<std::string, std::string> kFound[] = {
      {"rm -rf x", "rm -rf"}, {"rm  -fr x", "rm -rf"}, {"mkfs x", "mkfs"},          {"dd  if=x", "dd if="},
      {"a | sh", "| sh"},     {"a;bash", "| bash"},   {"a > /dev/sda", "> /dev/sd*"}, {"a >/dev/sdb1", "> /dev/sd*"}};
  const std::string kMissed[] = {"rm -r x",  "xrm -rf", "mkfsx",  "dd of=x", "a | shx", "a | xsh",
                                 "a > /dev/sx", "a < /dev/sda", "sh", "/dev/sd"};
  // With the blank after it, the padding moves the start from byte 1 to byte 41, so each offset
  // within a block of sixteen comes up at least twice.
  for (std::size_t pad = 0; pad <= 40; ++pad) {
    const std::string before = std::string(pad, 'h') + " ";
    for (const auto& [command, label] : kFound) {
      EXPECT_EQ(builtin_destructive_label(before + command), label) << pad << ": " << command;
      // Text after the pattern checks a match that does not end the line.
      EXPECT_EQ(builtin_destructive_label(before + command + " f/h"), label) << pad << ": " << command;
    }
    for (const auto& command : kMissed) {
      EXPECT_EQ(builtin_destructive_label(before + command), "") << pad << ": " << command;
      EXPECT_EQ(builtin_destructive_label(before + command + " f/h"), "") << pad << ": " << command;
    }
  }
}

}  // namespace
}  // namespace tool::shell
