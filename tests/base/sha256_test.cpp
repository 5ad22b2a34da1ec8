/*
 * Checks SHA-256 results against known digests by three routes: a whole string in one call, the
 * same bytes fed in pieces to a hasher, and a file read from disk. One table of inputs serves the
 * three, so a difference between the routes shows up on the same bytes. The file tests work in a
 * temporary folder made for each test and removed after it.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string million_a(1000000, 'a');

// Holds a pointer, so the table does not copy the million-byte string; the strings it points to
// live as long as the program.
struct DigestVector {
  const std::string* bytes;
  const char* hex;
};

const std::string empty;
const std::string abc = "abc";
const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

const DigestVector kDigestVectors[] = {
    {&empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {&abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {&two_blocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {&million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownVectorsWholeAndFedInPieces) {
  for (const auto& v : kDigestVectors) {
    EXPECT_EQ(base::sha256::hex_of(*v.bytes), v.hex);
    base::sha256::Hasher hasher;
    // 7777 is no multiple of SHA-256's 64-byte block, so pieces end inside blocks. The million
    // bytes take 129 updates, the last of 4544 bytes; the empty input takes none.
    for (std::size_t at = 0; at < v.bytes->size(); at += 7777) {
      hasher.update(std::string_view(*v.bytes).substr(at, 7777));
    }
    EXPECT_EQ(hasher.finish_hex(), v.hex);
    // Entry 0 must stay the empty input, since a second finish with nothing fed in between has to
    // give its digest.
    EXPECT_EQ(hasher.finish_hex(), kDigestVectors[0].hex) << "a finished hasher starts over";
  }
}

class Sha256File : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sha256_test.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, which
    // then holds the real path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(Sha256File, HashesFilesLargerThanOneReadBuffer) {
  for (const auto& v : kDigestVectors) {
    const auto path = folder_ / "data";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // they are hashed.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *v.bytes;
    EXPECT_EQ(base::sha256::hex_of_file(path), v.hex);
  }
}

TEST_F(Sha256File, MissingFileAndFolderAreErrorsNamingThePath) {
  for (const auto& path : {folder_ / "missing", folder_}) {
    const auto result = base::sha256::hex_of_file(path);
    ASSERT_FALSE(result) << path;
    EXPECT_NE(result.error().find(path.string()), std::string::npos) << result.error();
  }
}

}  // namespace
