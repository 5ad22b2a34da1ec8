#include "cli/shell/exec_gate/plain_run_ends.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/shell/exec_gate/line_reader.h"

namespace tool::shell {
namespace {

// Texts shorter than a block, of whole blocks, with a last block that overlaps the one
// before, and longer than the bits kept in place; every byte value stands at every place
// of a block in some of them.
TEST(PlainRunEnds, MarksWhatTheByteTestMarksAtEveryPlace) {
  for (const std::size_t size : {0, 1, 7, 15, 16, 17, 31, 48, 63, 64, 65, 100, 255, 256, 257, 300, 1000}) {
    std::string text(size, '\0');
    for (std::size_t at = 0; at < size; ++at) text[at] = static_cast<char>((at * 7 + size) % 256);
    const PlainRunEnds ends(text);
    std::size_t expected = size;
    for (std::size_t from = size + 1; from-- > 0;) {
      if (from < size && may_end_plain_run(static_cast<unsigned char>(text[from]))) expected = from;
      ASSERT_EQ(ends.next(from), expected) << "from " << from << " of " << size;
    }
  }
}

TEST(PlainRunEnds, FindsAnUnusualByteAnywhere) {
  for (const std::size_t size : {1, 9, 15, 16, 40, 64, 70, 300}) {
    const std::string plain(size, 'a');
    EXPECT_FALSE(PlainRunEnds(plain).holds_unusual_byte()) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char unusual : {'\0', '\t', '\n', '\x1f', '\x7f', '\x80', '\xff'}) {
        std::string text = plain;
        text[at] = unusual;
        ASSERT_TRUE(PlainRunEnds(text).holds_unusual_byte()) << static_cast<int>(unusual) << " at " << at << " of " << size;
      }
    }
  }
  // And the reader looks at it.
  for (std::size_t at = 5; at < 70; ++at) {
    std::string line = "echo " + std::string(65, 'a');
    line[at] = '\x01';
    EXPECT_FALSE(read_command_line(line).has_value()) << at;
  }
}

// A word of plain bytes, some of them bytes the map marks, ends where the byte that ends
// it stands, wherever that is in the line's blocks.
TEST(PlainRunEnds, LetTheReaderEndAPlainWordWhereItEnds) {
  const std::string plain = "ab_c=d@e%f#g~h^i-j.k/l,m+n:o0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t size = 1; size <= 45; ++size) {
    const std::string word = plain.substr(0, size);
    for (const std::string after : {" next", "|next", ";next", "\tnext", "&&next", "\nnext"}) {
      const std::string line = "echo " + word + after;
      const auto read = read_command_line(line);
      ASSERT_TRUE(read.has_value()) << line << " → " << read.error().message;
      ASSERT_GE(read->commands.front().words.size(), 2u) << line;
      EXPECT_EQ(read->commands.front().words[1].value, word) << line;
    }
    const auto quoted = read_command_line("echo " + word + "'q'*");
    ASSERT_TRUE(quoted.has_value()) << word;
    EXPECT_EQ(quoted->commands.front().words[1].value, word + "q*");
    EXPECT_EQ(quoted->commands.front().words[1].flags, kQuoted | kPattern);
  }
}

}  // namespace
}  // namespace tool::shell
