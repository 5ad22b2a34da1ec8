/*
 * Checks how a picture is made ready for sending and how files are typed and previewed. prepare()
 * hands back the source when it is small enough, writes a JPEG copy to the output folder when it
 * is too large, and returns to the source when decoding or writing fails. The type checks look at
 * the first bytes, and image_data_url turns a whole file into a data URL or says why it will not.
 * The tests write their own inputs into temporary folders, with JPEGs encoded from generated
 * pixels.
 */
#include "app/chat/image_prepare.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/chat/media_type.h"
#include "app/settings/scratch.h"

namespace app::chat::image {
namespace {

namespace fs = std::filesystem;

// Noise compresses badly and the repeating ramp compresses well, so two images of equal dimensions
// can fall on either side of the byte limit. The fixed seed gives the same pixels on each run.
RgbImage pattern(int width, int height, bool noise) {
  // Casting the width first makes the whole product a size_t, so it is not computed in int.
  RgbImage rgb{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
    rgb.pixels[i] = noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>((i / 3) % 251);
  }
  return rgb;
}

class ImagePrepareTest : public ::testing::Test {
 protected:
  // If encoding fails the test is marked as failed, and an empty file is still written so that a
  // path can be returned.
  fs::path jpeg(const std::string& name, int width, int height, bool noise) {
    auto bytes = encode_jpeg(pattern(width, height, noise));
    EXPECT_TRUE(bytes.has_value());
    return scratch_.write(name, bytes.value_or(""));
  }
  std::vector<fs::path> outputs() const {
    std::vector<fs::path> found;
    // Iterating over a missing folder would throw, and a folder that was never made simply means
    // no outputs.
    if (!fs::exists(folder_)) return found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path());
    return found;
  }

  test_support::TempFolder scratch_;
  // Left uncreated on purpose, so that tests can tell whether prepare() made it.
  fs::path folder_ = scratch_.path() / "data" / "chat-images";
};

TEST_F(ImagePrepareTest, SmallImageWithinBoundsPassesUnchanged) {
  const fs::path source = jpeg("small.jpg", 1000, 800, false);
  // Makes sure the input really is below the limit. Otherwise the test would exercise the
  // re-encoding path.
  ASSERT_LE(fs::file_size(source), kReencodeAboveBytes);
  EXPECT_EQ(prepare(source, folder_), (Prepared{source, "image/jpeg"}));
  EXPECT_FALSE(fs::exists(folder_));  // the folder is only made when something is written
}

TEST_F(ImagePrepareTest, LargeFileIsReencodedAtItsSize) {
  const fs::path source = jpeg("large.jpg", 1000, 800, true);
  // The dimensions equal those of the small image, so the byte size alone causes the new copy, and
  // 1000 by 800 is kept.
  ASSERT_GT(fs::file_size(source), kReencodeAboveBytes);
  const Prepared prepared = prepare(source, folder_);
  EXPECT_EQ(prepared.media_type, "image/jpeg");
  EXPECT_EQ(prepared.path.parent_path(), folder_);
  EXPECT_EQ(prepared.path.extension(), ".jpg");
  EXPECT_EQ(image_size(prepared.path), (Size{1000, 800}));
}

TEST_F(ImagePrepareTest, OversizedImageIsScaledToFitKeepingItsShape) {
  const fs::path source = jpeg("wide.jpg", 3000, 1000, false);
  const Prepared prepared = prepare(source, folder_);
  EXPECT_NE(prepared.path, source);
  // The longer side is brought down to 1280, and the other follows: 1000 * 1280 / 3000 = 426.67,
  // rounded to 427.
  EXPECT_EQ(image_size(prepared.path), (Size{1280, 427}));
  EXPECT_EQ(sniff(prepared.path), "image/jpeg");
}

TEST_F(ImagePrepareTest, WhatIsNotADecodableImageIsPassedOnAndNothingIsWritten) {
  // One byte above the limit, so the file cannot pass as small and has to be decoded, which fails.
  // The type comes from the bytes and not from the .jpg name: unknown content is given as
  // image/png.
  const fs::path text = scratch_.write("big.jpg", std::string(kReencodeAboveBytes + 1, 'x'));
  EXPECT_EQ(prepare(text, folder_), (Prepared{text, "image/png"}));
  const fs::path missing = scratch_.path() / "missing.png";
  EXPECT_EQ(prepare(missing, folder_), (Prepared{missing, "image/png"}));
  EXPECT_TRUE(outputs().empty());
}

TEST_F(ImagePrepareTest, UnwritableFolderFallsBackToTheSource) {
  const fs::path source = jpeg("wide.jpg", 3000, 1000, false);
  // A regular file in the middle of the path makes creating the folder fail even for root, whom
  // permission bits would not hold back.
  scratch_.write("data/blocker", "a file where the folder should go");
  EXPECT_EQ(prepare(source, scratch_.path() / "data" / "blocker" / "chat-images"), (Prepared{source, "image/jpeg"}));
}

TEST(ImageSniff, ByTheFirstBytes) {
  test_support::TempFolder scratch;
  // WebP is recognised from all 12 bytes, so the same header cut to 11 falls back to image/png.
  // The explicit lengths keep the NUL bytes of the size field.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},  {"\x89PNG\r\n", "image/png"},  {"GIF89a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBP", 12), "image/webp"}, {std::string("RIFF\x10\0\0\0WEB", 11), "image/png"}, {"", "image/png"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff(scratch.write("f", bytes)), type) << type;
}

TEST(MediaType, ContentFirstThenTheExtension) {
  test_support::TempFolder scratch;
  struct Row {
    const char* name;
    std::string bytes;
    const char* type;
  };
  // Known first bytes win over the name, and "plain" matches nothing, so there the extension
  // decides, in either case of letters. The dot in dir.d belongs to the folder and is no
  // extension. The first literal is split because the f of "ftyp" would otherwise be read as part
  // of the hex escape.
  const std::vector<Row> rows = {
      {"a.bin", std::string("\0\0\0\x18" "ftypavif", 12), "video/mp4"},
      {"photo.JPG", "plain", "image/jpeg"},
      {"x.dat", "\xFF\xFE", "audio/mpeg"},
      {"clip.mkv", "plain", "video/x-msvideo"},
      {"notes.txt", "plain", "application/octet-stream"},
      {"dir.d/file", "plain", "application/octet-stream"},
      {"empty.png", "", "image/png"},
      {"s.wav", std::string("RIFF\0\0\0\0WAVE", 12), "audio/wav"},
  };
  for (const Row& row : rows) EXPECT_EQ(sniff_media_type(scratch.write(row.name, row.bytes)), row.type) << row.name;
}

TEST(ImageDataUrl, EncodesTheFileOrSaysWhyNot) {
  test_support::TempFolder scratch;
  EXPECT_EQ(image_data_url(scratch.write("e.png", "").string()).value(), "data:image/png;base64,");
  EXPECT_EQ(image_data_url(scratch.write("g.gif", "GIF89a").string()).value(), "data:image/gif;base64,R0lGODlh");
  // The command runs on the main thread: a pipe or a device must answer at once.
  ASSERT_EQ(::mkfifo((scratch.path() / "pipe.png").c_str(), 0600), 0);
  const fs::path big = scratch.write("big.png", "");
  // Resizing sets the length without writing the content, which gives a file one byte over the
  // limit at little cost.
  fs::resize_file(big, kDataUrlLimitBytes + 1);
  // The pipe and the device are turned away by file type. /proc/self/environ is a regular file
  // that reports size 0 and still yields bytes, which is how the check for a changed size is
  // reached.
  const struct {
    std::string path;
    std::string error;
  } unreadable[] = {
      {(scratch.path() / "nope.png").string(), R"({"kind":"parse","detail":"No such file or directory"})"},
      {scratch.path().string(), R"({"kind":"parse","detail":"Is a directory"})"},
      {"/proc/self/mem", R"({"kind":"parse","detail":"Input/output error"})"},  // opens, then fails to read
      {(scratch.path() / "pipe.png").string(), R"({"kind":"parse","detail":"not a regular file"})"},
      {"/dev/zero", R"({"kind":"parse","detail":"not a regular file"})"},
      {"/proc/self/environ", R"({"kind":"parse","detail":"the file changed size while it was read"})"},
      {big.string(), R"({"kind":"parse","detail":"file too large to preview: 20971521 bytes, the limit is 20971520"})"},
  };
  for (const auto& c : unreadable) {
    auto answer = image_data_url(c.path);
    ASSERT_FALSE(answer.has_value()) << c.path;
    EXPECT_EQ(answer.error().to_json().dump(), c.error) << c.path;
  }
}

// A path the page names may come from a reply's link: the files the bridge never hands
// out are not read for it either, however the path leads there.
TEST(ImageDataUrl, RefusesGuardedFilesHoweverNamed) {
  test_support::TempFolder scratch;
  const fs::path state = scratch.path() / "state";
  // Moves the tool's state folder into the scratch folder, so that state/identity.json counts as
  // the tool's own. It has to be in place before the first call below.
  const test_support::ScopedEnv state_root("KRCHATROOM_HOME", state.string());
  const fs::path identity = scratch.write("state/identity.json", R"({"k":"secret-key"})");
  const fs::path key = scratch.write("home/.ssh/id_ed25519", "secret");
  const fs::path picked = scratch.write("Pictures/cat.png", "\x89PNG");
  // The links have harmless names in an ordinary folder, so a check of the given name alone would
  // let them pass.
  fs::create_symlink(identity, scratch.path() / "Pictures/identity.png");
  fs::create_symlink(key, scratch.path() / "Pictures/key.png");
  fs::create_symlink(picked, scratch.path() / "Pictures/cat-link.png");
  const std::string through_dots = (scratch.path() / "Pictures/../state/./identity.json").string();
  // Each refusal names the file the path resolves to and not the link or the dotted path, so the
  // expected texts use `identity` and `key`.
  const struct {
    std::string path;
    std::string refused;  // empty: read
  } cases[] = {
      {picked.string(), ""},
      {(scratch.path() / "Pictures/cat-link.png").string(), ""},
      {identity.string(), identity.string() + " belongs to the tool's own state"},
      {through_dots, identity.string() + " belongs to the tool's own state"},
      {(scratch.path() / "Pictures/identity.png").string(), identity.string() + " belongs to the tool's own state"},
      {key.string(), key.string() + " is a protected path"},
      {(scratch.path() / "Pictures/key.png").string(), key.string() + " is a protected path"},
      {"/etc/passwd", "/etc/passwd is a protected path"},
  };
  for (const auto& c : cases) {
    auto answer = image_data_url(c.path);
    if (c.refused.empty()) {
      // The four bytes 89 50 4E 47 encode to iVBORw==, and the link to the picture must give the
      // same result as the picture itself.
      EXPECT_EQ(answer.value_or("failed"), "data:image/png;base64,iVBORw==") << c.path;
      continue;
    }
    ASSERT_FALSE(answer.has_value()) << c.path;
    EXPECT_EQ(answer.error(), tool::CliError::parse("refused: " + c.refused)) << c.path;
  }
}

}  // namespace
}  // namespace app::chat::image
