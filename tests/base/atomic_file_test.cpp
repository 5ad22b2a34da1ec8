/*
 * Checks that a file is replaced as a whole or not at all, both by the one-call write and by the
 * streamed writer. The content goes to a temp file in the target's folder, which takes the
 * target's name at the end. Each test works in a fresh folder, and counting its entries afterwards
 * shows whether a temp file was left behind. Umask, the file-size limit and the signal handler
 * belong to the whole process, so whatever a test changes has to be put back.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a mutable buffer,
    // and `pattern` holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "atomic_file_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Runs even when an assertion ended the test early, so a changed umask does not carry over into
  // later tests. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    ::umask(saved_umask_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask strips the file-type bits from st_mode and leaves the permission bits along with
    // setuid, setgid and sticky.
    return info.st_mode & 07777;
  }
  // Counts direct entries only; a folder counts as one, whatever it holds.
  std::size_t entries_in_folder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
  // umask can be read only by setting it, so this one call saves the old value and also starts
  // each test from a known 022.
  mode_t saved_umask_ = ::umask(022);
};

TEST_F(AtomicFile, ReplacesTheWholeContent) {
  const auto target = folder_ / "state.json";
  // The long content goes first, so that leftovers of it would show after the five-byte write.
  ASSERT_TRUE(base::write_file_atomic(target, std::string(10000, 'x'), 0644));
  ASSERT_TRUE(base::write_file_atomic(target, "short", 0644));
  EXPECT_EQ(read(target), "short");
  ASSERT_TRUE(base::write_file_atomic(target, "", 0644));
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(entries_in_folder(), 1u);
}

// A mode given at creation is reduced by the umask: 0644 under 077 would end as 0600, and 0600
// under 0777 as 0. The exact result therefore has to be set separately from creation. All rows
// share one target, so the second also shows that the new mode replaces the 0600 of the file
// already there.
TEST_F(AtomicFile, ModeIsExactWhateverTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0600}, {077, 0644}, {000, 0600}, {000, 0640}, {0777, 0600}};
  for (const auto& c : cases) {
    ::umask(c.umask);
    const auto target = folder_ / "secret";
    ASSERT_TRUE(base::write_file_atomic(target, "token", c.mode));
    EXPECT_EQ(mode_of(target), c.mode) << std::oct << c.umask << " " << c.mode;
  }
}

TEST_F(AtomicFile, CreatesMissingParentsWithTheGivenModeOnlyWhenAsked) {
  const auto target = folder_ / "a" / "b" / "secret";
  const auto refused = base::write_file_atomic(target, "x", 0600);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::errc::no_such_file_or_directory);
  EXPECT_NE(refused.error().message.find("temp file"), std::string::npos);

  ::umask(077);
  // Under umask 077 a plain mkdir with 0755 would give 0700, so both new levels have to get their
  // mode explicitly.
  ASSERT_TRUE(base::write_file_atomic(target, "x", 0600, {.create_parents_mode = 0755}));
  EXPECT_EQ(mode_of(folder_ / "a"), 0755u);
  EXPECT_EQ(mode_of(folder_ / "a" / "b"), 0755u);
  EXPECT_EQ(read(target), "x");
}

// The temp file can be written here, and it is the final replacement that fails, since a file
// cannot be renamed over a folder. The one entry counted at the end is the folder itself.
TEST_F(AtomicFile, TargetThatIsAFolderIsRefusedAndNoTempRemains) {
  const auto target = folder_ / "taken";
  fs::create_directory(target);
  fs::create_directory(target / "inner");
  const auto result = base::write_file_atomic(target, "x", 0600);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("cannot replace"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(entries_in_folder(), 1u);
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndRemovesTheTemp) {
  const auto target = folder_ / "settings.json";
  ASSERT_TRUE(base::write_file_atomic(target, "old", 0600));

  // A file-size limit makes the write itself fail half way (EFBIG instead of a signal).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
  // EFBIG instead.
  auto* previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without privileges.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 8192 bytes cannot fit under the limit of 1024. The limit and handler are restored before the
  // first assertion, because a failing ASSERT returns at once and would leave them in force for
  // the rest of the process.
  const auto result = base::write_file_atomic(target, std::string(8192, 'n'), 0600);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, std::errc::file_too_large);
  EXPECT_NE(result.error().message.find("cannot write temp file"), std::string::npos);
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries_in_folder(), 1u);
}

TEST_F(AtomicFile, PathWithoutFileNameIsRefused) {
  // The trailing slash leaves an empty file name, which is refused before a temp file is made.
  const auto result = base::write_file_atomic(folder_.string() + "/", "x", 0600);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, std::errc::invalid_argument);
  EXPECT_EQ(entries_in_folder(), 0u);
}

}  // namespace

namespace {

TEST_F(AtomicFile, AStreamedWriteAppearsOnlyWhenCommitted) {
  const fs::path target = folder_ / "download.bin";
  {
    // This writer goes out of scope without a commit, and its destruction is what removes the temp
    // file.
    auto writer = base::AtomicFileWriter::begin(target, 0600);
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE(writer->write("part one, "));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(entries_in_folder(), 1u);  // the temp file
  }
  EXPECT_EQ(entries_in_folder(), 0u) << "a dropped writer left its temp file";

  auto writer = base::AtomicFileWriter::begin(target, 0600);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write("part one, "));
  ASSERT_TRUE(writer->write("part two"));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(read(target), "part one, part two");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries_in_folder(), 1u);
  // A commit finishes the writer: a later write reports failure and does not reach the file in
  // place.
  EXPECT_FALSE(writer->write("late"));
}

}  // namespace
