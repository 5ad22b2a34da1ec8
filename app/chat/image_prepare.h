// Makes an attached image cheap to send: one larger than 400000 bytes, or wider or
// taller than 1280 pixels, is decoded, scaled to fit 1280 × 1280 (Lanczos, three lobes)
// and written as a new JPEG (quality 82, no metadata) into the image folder. Anything
// else, and every failure on the way, passes the user's own file on unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/chat/lanczos_resize.h"

namespace app::chat::image {

inline constexpr std::uintmax_t kReencodeAboveBytes = 400'000;
inline constexpr int kMaxSide = 1280;
inline constexpr int kJpegQuality = 82;
// Larger images are not decoded at all: a small file can claim enormous dimensions.
inline constexpr std::uint64_t kMaxDecodePixels = 100'000'000;

struct Prepared {
  std::filesystem::path path;
  std::string media_type;
  bool operator==(const Prepared&) const = default;
};

// Never fails. The folder is created only when an image is about to be written there.
Prepared prepare(const std::filesystem::path& source, const std::filesystem::path& folder);

// The image type from the first 12 bytes: jpeg, png, gif, webp; "image/png" otherwise
// (also for an unreadable file).
std::string sniff(const std::filesystem::path& file);

// Width and height as the image library reads them from the file's header.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
std::optional<Size> image_size(const std::filesystem::path& file);

// A baseline JPEG of the pixels at kJpegQuality, without metadata; the library's error
// text on failure.
std::expected<std::string, std::string> encode_jpeg(const RgbImage& rgb);

}  // namespace app::chat::image
