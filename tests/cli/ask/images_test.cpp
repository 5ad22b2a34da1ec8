// Attached pictures: typed by their first bytes only, bounded in number and size.
#include "cli/ask/images.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/scratch.h"

namespace tool::ask {
namespace {

namespace fs = std::filesystem;
using tool::testing::ScratchDir;
using tool::testing::write_file;

// The two RIFF cases differ only in the name at offset 8, so the container's first four bytes do
// not settle the type. Their explicit length of 16 keeps the embedded zero bytes, at which a plain
// literal would end. A PNG needs its full eight-byte signature; six bytes are not enough.
TEST(ImageSniffing, ByLeadingBytes) {
  const struct {
    std::string bytes;
    std::string_view type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a...", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "application/octet-stream"},
      {"BM\x36", "image/bmp"},
      {std::string("\0\0\1\0", 4), "image/x-icon"},
      {"\x89PNG\r\n", "application/octet-stream"},  // cut short
      {"", "application/octet-stream"},
  };
  for (const auto& test : cases) EXPECT_EQ(sniff_image_type(test.bytes), test.type) << test.type;
}

TEST(LoadImages, EncodesInOrderAndRefusesWhatCannotGo) {
  ScratchDir dir;
  const fs::path gif = dir.path() / "a.png";  // the name plays no part
  const fs::path jpeg = dir.path() / "b";
  write_file(gif, "GIF89a");
  write_file(jpeg, "\xFF\xD8\xFF");
  auto loaded = load_images({gif, jpeg});
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].media_type, "image/gif");
  // Six bytes make two groups of three, hence eight characters without padding; the three JPEG
  // bytes below make four.
  EXPECT_EQ((*loaded)[0].base64_data, "R0lGODlh");
  EXPECT_EQ((*loaded)[1].media_type, "image/jpeg");
  EXPECT_EQ((*loaded)[1].base64_data, "/9j/");

  const fs::path missing = dir.path() / "missing.png";
  // One unreadable path fails the whole call, although the picture before it loads.
  auto not_there = load_images({gif, missing});
  ASSERT_FALSE(not_there);
  EXPECT_EQ(not_there.error(), "read image \"" + missing.native() + "\": No such file or directory");

  auto folder = load_images({dir.path()});
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("read image ")) << folder.error();

  // Sparse: 21 MiB + 1 byte encodes to just over 28 MiB and is refused unread.
  const fs::path big = dir.path() / "big.png";
  write_file(big, "\x89PNG\r\n\x1A\n");
  // 21 MiB is 22,020,096 bytes, or 7,340,032 groups of three, and encodes to 29,360,128
  // characters, exactly 28 MiB. One more byte starts a new group and adds four characters. The
  // message still says 28 MB because the excess is too small to show. Growing the file keeps its
  // PNG signature.
  fs::resize_file(big, (std::size_t{21} << 20) + 1);
  auto too_big = load_images({big});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "image \"" + big.native() + "\" too large: 28 MB encoded (max 28 MB)");

  fs::resize_file(big, std::size_t{21} << 20);  // encodes to exactly 28 MiB: allowed
  auto at_limit = load_images({big});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->at(0).base64_data.size(), kMaxImageBase64Chars);
}

}  // namespace
}  // namespace tool::ask
