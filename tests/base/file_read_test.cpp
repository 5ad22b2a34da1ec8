// Whole-file reads answer every failure as an error value, including the reads a stream
// iterator would throw on.
#include "base/file_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace base {
namespace {

TEST(FileRead, ReadsEveryByteOrAnswersWhyNot) {
  const auto folder = std::filesystem::temp_directory_path() / ("file-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string bytes = std::string("a\0b", 3) + std::string(200'000, 'x');  // past one read's chunk
  std::ofstream(folder / "file", std::ios::binary) << bytes;

  EXPECT_EQ(read_file(folder / "file"), bytes);
  struct Case {
    std::filesystem::path file;
    int error;
  };
  for (const Case& c : {Case{folder / "missing", ENOENT}, Case{folder, EISDIR}, Case{"/proc/self/mem", EIO}}) {
    const auto read = read_file(c.file);
    ASSERT_FALSE(read) << c.file;
    EXPECT_EQ(read.error().value(), c.error) << c.file;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace base
