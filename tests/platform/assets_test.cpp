/*
 * Checks the two ways of looking up a page's assets, from a folder on disk and from a map in
 * memory, and the content type chosen from a file name. The folder tests build a small tree with a
 * file just outside the served root and try to reach it by several paths. Both lookups take a
 * request path as a URL would carry it, and a path that is not found gives an empty result.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct FolderAssets : ::testing::Test {
  void SetUp() override {
    // The process id keeps test processes running side by side apart; the removal below clears
    // what an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("kestrelon-assets-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "site" / "assets");
    write(root / "site" / "index.html", "<p>home</p>");
    write(root / "site" / "assets" / "app-1.js", "js");
    write(root / "secret.txt", "secret");
    // The link itself lies below the root but its target does not, so comparing path text alone
    // would let it through.
    fs::create_symlink(root / "secret.txt", root / "site" / "leak.txt");
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next step.
  static void write(const fs::path& path, const char* text) { std::ofstream(path) << text; }

  fs::path root;
};

TEST_F(FolderAssets, ServesFilesBelowTheRootOnly) {
  const auto serve = platform::folder_assets(root / "site");
  // The query is dropped and escapes are decoded before the lookup, so %2D finds the hyphen and
  // %2e%2e is treated as a parent step. Directories, broken escapes such as %zz and an encoded
  // zero byte all count as not found.
  const struct {
    const char* path;
    const char* bytes;  // nullptr: not found
    const char* type;
  } cases[] = {
      {"/", "<p>home</p>", "text/html"},
      {"/index.html", "<p>home</p>", "text/html"},
      {"/assets/app-1.js?v=2", "js", "text/javascript"},
      {"/assets/app%2D1.js", "js", "text/javascript"},
      {"/assets", nullptr, nullptr},
      {"/missing.css", nullptr, nullptr},
      {"/../secret.txt", nullptr, nullptr},
      {"/%2e%2e/secret.txt", nullptr, nullptr},
      {"/leak.txt", nullptr, nullptr},
      {"/assets/%zz.js", nullptr, nullptr},
      {"/index.html%00.js", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto asset = serve(c.path);
    if (c.bytes == nullptr) {
      EXPECT_FALSE(asset) << c.path;
      continue;
    }
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->bytes, c.bytes) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

TEST(MapAssets, ServesExactPathsAndTheRootAsIndex) {
  // Map keys are plain text while requests are escaped: /a%20b.css finds the key "/a b.css".
  const auto serve = platform::map_assets({{"/index.html", {"home", "text/html"}}, {"/a b.css", {"css", "text/css"}}});
  EXPECT_EQ(serve("/")->bytes, "home");
  EXPECT_EQ(serve("")->bytes, "home");
  EXPECT_EQ(serve("/a%20b.css")->bytes, "css");
  EXPECT_FALSE(serve("/index"));
}

TEST(ContentType, ByExtensionIgnoringCase) {
  EXPECT_EQ(platform::content_type_for("Index.HTML"), "text/html");
  EXPECT_EQ(platform::content_type_for("GoogleSans-Regular.woff2"), "font/woff2");
  // The last extension decides, here gz, and an unlisted one falls back to the generic binary
  // type. A bare "js" has no dot and so no extension.
  EXPECT_EQ(platform::content_type_for("archive.tar.gz"), "application/octet-stream");
  EXPECT_EQ(platform::content_type_for("js"), "application/octet-stream");
}

}  // namespace
