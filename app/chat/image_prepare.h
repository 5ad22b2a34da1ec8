// Makes an attached image cheap to send: one larger than 400000 bytes, or wider or
// taller than 1280 pixels, is decoded, scaled to fit 1280 × 1280 (Lanczos, three lobes)
// and written as a new JPEG (quality 82, no metadata) into the image folder. Anything
// else, and every failure on the way, passes the user's own file on unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace app::chat::image
