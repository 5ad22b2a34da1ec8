/*
 * Checks saving, loading and clearing the identity file on a real file system in a scratch folder.
 * The tests tell failures apart by the error's kind, and a failed save must leave the earlier file
 * byte for byte as it was. One test lowers a process-wide limit for a single call and has to put
 * it back before it asserts anything.
 */
#include "cli/identity/identity_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "cli/scratch.h"

namespace tool::identity {
namespace {

namespace fs = std::filesystem;
using Kind = IdentityFileError::Kind;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so the
// result compares directly with 0600. A failed stat gives 0, which matches none of the expected
// modes.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A bundle that passes the checks made on saving; tests spoil one field of a copy, or pass a long
// label to make the file bigger.
Bundle sample(std::string label = "lap") {
  return Bundle{.domain = "https://gw.example",
                .container_id = "ctr1",
                .vkr_key = "k-0123456789abcdefghijklmnopWXYZ",
                .scope = "me",
                .expires_at = 1'900'000'000,
                .label = std::move(label),
                .capabilities = {"shell"}};
}

class IdentityFile : public ::testing::Test {
 protected:
  // Must stay declared above path, whose initializer reads it.
  testing::ScratchDir scratch;
  // Two folders deep, so both are made by the save.
  const fs::path path = scratch.path() / "home" / "state" / "identity.json";
};

TEST_F(IdentityFile, SaveMakesOwnerOnlyFileAndFoldersAndLoadReadsItBack) {
  ASSERT_TRUE(save_identity(sample(), path));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);

  auto loaded = load_identity(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->vkr_key, sample().vkr_key);
  EXPECT_EQ(loaded->expires_at, 1'900'000'000);
  EXPECT_EQ(loaded->capabilities, std::vector<std::string>{"shell"});
}

TEST_F(IdentityFile, RefusedSaveLeavesThePreviousFile) {
  ASSERT_TRUE(save_identity(sample(), path));
  const std::string before = testing::read_file(path);

  Bundle invalid = sample();
  // Plain http to a named host makes the bundle invalid, so this save is refused for its content,
  // unlike the one below that fails while writing.
  invalid.domain = "http://gw.example";
  auto refused = save_identity(invalid, path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::not_saved);

  // A write that fails half way (a file-size limit: EFBIG instead of a signal).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The limit equals the present file's size, and the 4096-character label takes the new content
  // past it. Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = before.size();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // No assertion may come before the two restoring calls below: a failing ASSERT returns from the
  // test and would leave the limit on for the whole process.
  auto failed = save_identity(sample(std::string(4096, 'l')), path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::not_saved);
  EXPECT_EQ(testing::read_file(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temp file stays behind";
}

TEST_F(IdentityFile, LoadTellsMissingUnreadableCorruptAndInvalidApart) {
  struct Case {
    const char* label;
    std::optional<std::string> content;  // none: no file
    Kind kind;
    // The rest of the message, such as the system's reason after the path, is not compared.
    std::string message_start;
  };
  const std::string shown = path.native();
  const Case cases[] = {
      {"missing", std::nullopt, Kind::not_found, "open " + shown + ": "},
      {"not_json", "{\"d\":", Kind::corrupt, "parse " + shown + ": "},
      {"not_an_object", "[]", Kind::corrupt, "parse " + shown + ": invalid type: sequence"},
      {"duplicate_key", R"({"d":"https://a","d":"https://b","c":"c","k":"k"})", Kind::corrupt,
       "parse " + shown + ": duplicate field `d`"},
      {"invalid", R"({"d":"https://gw.example","c":"ctr1"})", Kind::invalid,
       "invalid identity at " + shown + ": bundle missing bearer (k)"},
  };
  fs::create_directories(path.parent_path());
  for (const Case& test : cases) {
    // Clears what the previous row wrote, so that a row without content really has no file.
    fs::remove(path);
    if (test.content) testing::write_file(path, *test.content);
    auto loaded = load_identity(path);
    ASSERT_FALSE(loaded) << test.label;
    EXPECT_EQ(loaded.error().kind, test.kind) << test.label;
    EXPECT_EQ(loaded.error().message.substr(0, test.message_start.size()), test.message_start)
        << test.label << ": " << loaded.error().message;
  }

  // A folder in the file's place exists but cannot be read as a file, so the kind must be
  // unreadable and not not_found. Unlike removed permission bits, this also works when the tests
  // run as root.
  fs::remove(path);
  fs::create_directory(path);
  auto folder = load_identity(path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, Kind::unreadable) << folder.error().message;
}

TEST_F(IdentityFile, ClearRemovesTheFileAndToleratesItsAbsence) {
  ASSERT_TRUE(save_identity(sample(), path));
  ASSERT_TRUE(clear_identity(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(clear_identity(path)) << "nothing to remove is no error";

  // std::filesystem::remove deletes an empty folder too, so a clear built on that call alone would
  // not give the refusal expected here.
  fs::create_directory(path);
  auto refused = clear_identity(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::not_removed);
}

}  // namespace
}  // namespace tool::identity
