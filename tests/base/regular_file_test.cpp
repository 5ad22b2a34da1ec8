// Files named from outside are read as files only: opening never waits, and what is read
// is held to the size the file announced when it was opened.
#include "base/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() : path(fs::temp_directory_path() / ("regular-file-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
  fs::path path;
};

std::string drain(RegularFile& source) {
  std::string out;
  char buffer[4];
  for (;;) {
    auto got = source.read(buffer, sizeof buffer);
    if (!got) return "err:" + got.error();
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

TEST(RegularFile, HoldsTheFileToItsSizeWhenOpened) {
  Scratch scratch;
  const fs::path file = scratch.write("f.txt", "0123456789");
  auto whole = RegularFile::open(file);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), 10u);
  EXPECT_EQ(drain(*whole), "0123456789");

  auto shrinking = RegularFile::open(file);
  fs::resize_file(file, 5);
  EXPECT_EQ(drain(*shrinking), "err:the file changed size while it was read");

  auto growing = RegularFile::open(file);
  std::ofstream(file, std::ios::app) << "more";
  EXPECT_EQ(drain(*growing), "err:the file changed size while it was read");

  // A size of 0 that is not the truth: the kernel's tables of a process.
  auto environ = RegularFile::open("/proc/self/environ");
  ASSERT_TRUE(environ) << environ.error();
  EXPECT_EQ(drain(*environ), "err:the file changed size while it was read");
  auto empty = RegularFile::open(scratch.write("empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(drain(*empty), "");
}

TEST(RegularFile, RefusesWhatIsNotAFileWithoutWaiting) {
  Scratch scratch;
  // Opened for reading without the flag that refuses to wait, a FIFO with no writer
  // would hold this test for ever.
  ASSERT_EQ(::mkfifo((scratch.path / "pipe").c_str(), 0600), 0);
  struct Refused {
    fs::path path;
    std::string error;
  };
  for (const auto& refused : {Refused{scratch.path / "missing", "No such file or directory"},
                              Refused{scratch.path, "Is a directory"}, Refused{"/dev/zero", "not a regular file"},
                              Refused{scratch.path / "pipe", "not a regular file"}, Refused{"", "No such file or directory"}}) {
    auto opened = RegularFile::open(refused.path);
    ASSERT_FALSE(opened) << refused.path;
    EXPECT_EQ(opened.error(), refused.error);
  }
}

TEST(RegularFile, ReadsWholeFilesUpToALimit) {
  Scratch scratch;
  const std::string bytes = std::string("a\0b", 3) + std::string(200'000, 'x');
  auto big = RegularFile::open(scratch.write("big", bytes));
  ASSERT_TRUE(big);
  EXPECT_EQ(read_whole(*big, bytes.size()), bytes);
  auto over = RegularFile::open(scratch.path / "big");
  EXPECT_EQ(read_whole(*over, bytes.size() - 1).error(),
            "file too large to preview: 200003 bytes, the limit is 200002");
  auto empty = RegularFile::open(scratch.write("empty", ""));
  EXPECT_EQ(read_whole(*empty, 0), "");
  auto failing = RegularFile::open("/proc/self/mem");  // opens, then fails to read
  ASSERT_TRUE(failing);
  EXPECT_EQ(read_whole(*failing, 100).error(), "Input/output error");
}

TEST(RegularFile, KnowsWhereTheOpenedFileIs) {
  Scratch scratch;
  const fs::path real = scratch.write("real.png", "x");
  fs::create_directories(scratch.path / "sub");
  fs::create_symlink(real, scratch.path / "sub" / "link.png");
  auto opened = RegularFile::open(scratch.path / "sub" / ".." / "sub" / "link.png");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->resolved_path(), fs::canonical(real));
}

}  // namespace
}  // namespace base
