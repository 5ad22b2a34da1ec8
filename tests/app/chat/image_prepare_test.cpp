#include "app/chat/image_prepare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/chat/media_type.h"
#include "app/settings/scratch.h"

namespace app::chat::image {
namespace {

namespace fs = std::filesystem;

RgbImage pattern(int width, int height, bool noise) {
  RgbImage rgb{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
    rgb.pixels[i] = noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>((i / 3) % 251);
  }
  return rgb;
}

class ImagePrepareTest : public ::testing::Test {
 protected:
  fs::path jpeg(const std::string& name, int width, int height, bool noise) {
    auto bytes = encode_jpeg(pattern(width, height, noise));
    EXPECT_TRUE(bytes.has_value());
    return scratch_.write(name, bytes.value_or(""));
  }
  std::vector<fs::path> outputs() const {
    std::vector<fs::path> found;
    if (!fs::exists(folder_)) return found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path());
    return found;
  }

  test_support::TempFolder scratch_;
  fs::path folder_ = scratch_.path() / "data" / "chat-images";
};

TEST_F(ImagePrepareTest, SmallImageWithinBoundsPassesUnchanged) {
  const fs::path source = jpeg("small.jpg", 1000, 800, false);
  ASSERT_LE(fs::file_size(source), kReencodeAboveBytes);
  EXPECT_EQ(prepare(source, folder_), (Prepared{source, "image/jpeg"}));
  EXPECT_FALSE(fs::exists(folder_));  // the folder is only made when something is written
}

TEST_F(ImagePrepareTest, LargeFileIsReencodedAtItsSize) {
  const fs::path source = jpeg("large.jpg", 1000, 800, true);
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
  EXPECT_EQ(image_size(prepared.path), (Size{1280, 427}));
  EXPECT_EQ(sniff(prepared.path), "image/jpeg");
}

TEST_F(ImagePrepareTest, WhatIsNotADecodableImageIsPassedOnAndNothingIsWritten) {
  const fs::path text = scratch_.write("big.jpg", std::string(kReencodeAboveBytes + 1, 'x'));
  EXPECT_EQ(prepare(text, folder_), (Prepared{text, "image/png"}));
  const fs::path missing = scratch_.path() / "missing.png";
  EXPECT_EQ(prepare(missing, folder_), (Prepared{missing, "image/png"}));
  EXPECT_TRUE(outputs().empty());
}

TEST_F(ImagePrepareTest, UnwritableFolderFallsBackToTheSource) {
  const fs::path source = jpeg("wide.jpg", 3000, 1000, false);
  scratch_.write("data/blocker", "a file where the folder should go");
  EXPECT_EQ(prepare(source, scratch_.path() / "data" / "blocker" / "chat-images"), (Prepared{source, "image/jpeg"}));
}

TEST(ImageSniff, ByTheFirstBytes) {
  test_support::TempFolder scratch;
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
  const struct {
    std::string path;
    const char* error;
  } unreadable[] = {
      {(scratch.path() / "nope.png").string(), R"({"kind":"parse","detail":"No such file or directory"})"},
      {scratch.path().string(), R"({"kind":"parse","detail":"Is a directory"})"},
      {"/proc/self/mem", R"({"kind":"parse","detail":"Input/output error"})"},  // opens, then fails to read
  };
  for (const auto& c : unreadable) {
    auto answer = image_data_url(c.path);
    ASSERT_FALSE(answer.has_value()) << c.path;
    EXPECT_EQ(answer.error().to_json().dump(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace app::chat::image
