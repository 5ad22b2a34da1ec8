// The built tool on the stand-in's feed, signed with the demo key: the signature checks
// out against the key's public half, the key is made once and kept, and a file that
// holds no key is refused and left alone.
#include "devservice/demo_release.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/http.h"
#include "base/sha256.h"
#include "devservice/release_routes.h"

namespace devservice {
namespace {

namespace fs = std::filesystem;

// The tests publish a scratch file as the tool's build, signed with a key kept in the same scratch
// directory, and read the feed back over HTTP. load_or_make_release_key is exercised alone for the
// key file's rules, and publish_signed_build for the whole path from key and build to the two feed
// routes. Verification is repeated here with the public key and the raw digest, independently of
// the publisher. read_text gives an empty string for a file that cannot be opened.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes can be read back at once.
void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Turns the 64 hex digits into 32 bytes, two digits at a time, so "3e" becomes the byte 62. The
// signature covers this raw digest, not its hex text or the build itself.
std::string raw_sha256(std::string_view bytes) {
  const std::string hex = base::sha256::hex_of(bytes);
  std::string raw;
  for (std::size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

class DemoRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "demo-release-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path may be copied only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    install_release_routes(*server);
    write_text(scratch / "kestrelon", build);
  }
  void TearDown() override { fs::remove_all(scratch); }

  std::string get(std::string_view path) {
    auto response = base::http::exchange({.method = "GET", .url = server->origin() + std::string(path)});
    EXPECT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200) << path;
    return response ? response->body : std::string();
  }

  // Only the ELF magic is real. That is enough for publishing, which does not need a program that
  // runs.
  const std::string build = std::string("\x7f" "ELF", 4) + "the tool's bytes";
  fs::path scratch;
  std::unique_ptr<Server> server;
};

TEST_F(DemoRelease, PublishedBuildVerifiesWithThePublicKeyBesideTheKeyFile) {
  // The demo directory does not exist yet, so publishing has to create it.
  const fs::path key_file = scratch / "demo" / "release-key";
  auto published = publish_signed_build(*server, scratch / "kestrelon", key_file);
  ASSERT_TRUE(published) << published.error();

  EXPECT_EQ(get(kToolAssetPath), build);
  auto public_key = base::base64::decode(published->public_key);
  auto signature = base::base64::decode(get(kToolSignaturePath));
  ASSERT_TRUE(public_key && signature);
  const auto signed_build = base::ed25519::verify(*public_key, raw_sha256(build), *signature);
  const auto other_build = base::ed25519::verify(*public_key, raw_sha256(build + "x"), *signature);
  // The outer value says whether the check could be made, the inner bool whether the signature
  // matches. Without this line, malformed input could not be told from a mismatch.
  ASSERT_TRUE(signed_build && other_build);
  EXPECT_TRUE(*signed_build);
  EXPECT_FALSE(*other_build);

  // += appends to the file name without a separator, giving release-key.pub, and works on a copy
  // so that key_file stays usable below.
  EXPECT_EQ(read_text(fs::path(key_file) += ".pub"), published->public_key + "\n");
  struct stat key_stat {};
  ASSERT_EQ(::stat(key_file.c_str(), &key_stat), 0);
  // The private key may be readable by its owner alone; the mask drops the file type bits.
  EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
}

TEST_F(DemoRelease, KeyIsMadeOnceAndKept) {
  const fs::path key_file = scratch / "release-key";
  auto first = load_or_make_release_key(key_file);
  ASSERT_TRUE(first) << first.error();
  const std::string stored = read_text(key_file);
  // The second call must load the stored key. A new one would invalidate the public key already
  // handed out.
  auto again = load_or_make_release_key(key_file);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->public_key, first->public_key);
  EXPECT_EQ(read_text(key_file), stored);
}

TEST_F(DemoRelease, FileWithoutAKeyIsRefusedAndLeftAlone) {
  // Empty, not base64, and valid base64 that decodes to 16 bytes, the wrong length for a key. An
  // empty file counts as a bad key, not as a missing one to be created.
  for (const std::string& text : {std::string(), std::string("not base64 at all"), base::base64::encode("sixteen bytes ..")}) {
    const fs::path key_file = scratch / "release-key";
    write_text(key_file, text);
    auto loaded = load_or_make_release_key(key_file);
    EXPECT_FALSE(loaded) << "accepted " << text;
    EXPECT_EQ(read_text(key_file), text);
    EXPECT_FALSE(publish_signed_build(*server, scratch / "kestrelon", key_file));
  }
  // Until something is published the feed has nothing.
  auto response = base::http::exchange({.method = "GET", .url = server->origin() + std::string(kToolAssetPath)});
  ASSERT_TRUE(response);
  // The build itself was fine in each attempt, so the 404 shows that a refused key keeps it off
  // the feed.
  EXPECT_EQ(response->status, 404);
}

TEST_F(DemoRelease, MissingOrEmptyBuildIsAnError) {
  write_text(scratch / "empty", "");
  for (const fs::path& binary : {scratch / "absent", scratch / "empty"}) {
    auto published = publish_signed_build(*server, binary, scratch / "release-key");
    ASSERT_FALSE(published) << binary;
    // The error must name the path, so the user can tell which file was absent or empty.
    EXPECT_NE(published.error().find(binary.string()), std::string::npos) << published.error();
  }
}

}  // namespace
}  // namespace devservice
