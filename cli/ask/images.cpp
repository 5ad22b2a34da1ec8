/*
 * Loads an ask's pictures one path at a time: each file is read whole, typed by its leading bytes,
 * checked against the allowed types, encoded and measured. The size limit applies to the Base64
 * text, not the file, because that text is what the request carries. It is checked twice, from the
 * file's reported size before reading and on the real encoding afterwards.
 */
#include "cli/ask/images.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/base64.h"
#include "base/go_format.h"

namespace tool::ask {

namespace {

// Shorter than the list of types `sniff_image_type` knows, so a BMP or icon is refused under its
// own type name.
constexpr std::string_view kAllowed[] = {"image/jpeg", "image/png", "image/webp", "image/gif"};

bool is_allowed(std::string_view type) { return std::ranges::find(kAllowed, type) != std::end(kAllowed); }

// Every started group of three bytes becomes four characters, padding included: 4 bytes give (4 +
// 2) / 3 * 4 = 8. The division must come before the multiplication to round correctly.
std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The shift drops the remainder, so sizes show as whole units of 1048576 characters.
std::string too_large(const std::string& path, std::size_t encoded) {
  return fmt::format("image {} too large: {} MB encoded (max {} MB)", base::go::quote(path), encoded >> 20,
                     kMaxImageBase64Chars >> 20);
}

std::expected<std::string, std::string> read_whole(const std::string& path) {
  const auto failed = [&](int error) {
    return std::unexpected(fmt::format("read image {}: {}", base::go::quote(path), std::strerror(error)));
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  // A file whose encoding could never fit is refused before it is read into memory.
  if (S_ISREG(info.st_mode) && base64_length(static_cast<std::size_t>(info.st_size)) > kMaxImageBase64Chars) {
    // The limit of 29360128 characters is reached by exactly 22020096 bytes (21 MiB); one byte
    // more would encode to 29360132 and is refused here.
    return std::unexpected(too_large(path, base64_length(static_cast<std::size_t>(info.st_size))));
  }
  auto bytes = base::read_file(path);
  if (!bytes) return failed(bytes.error().value());
  return std::move(*bytes);
}

}  // namespace

std::string_view sniff_image_type(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size and are skipped. The length test comes first because substr
  // throws when its start lies past the end.
  if (bytes.size() >= 14 && bytes.starts_with("RIFF") && bytes.substr(8, 6) == "WEBPVP") return "image/webp";
  if (bytes.starts_with("BM")) return "image/bmp";
  // The explicit length is needed: these signatures begin with a zero byte, and a plain literal
  // would make an empty prefix that matches any input.
  if (bytes.starts_with(std::string_view("\0\0\1\0", 4)) || bytes.starts_with(std::string_view("\0\0\2\0", 4))) {
    return "image/x-icon";
  }
  return "application/octet-stream";
}

std::expected<std::vector<ImageData>, std::string> load_images(const std::vector<std::string>& paths) {
  // Checked before any file is opened.
  if (paths.size() > kMaxImages) {
    return std::unexpected(fmt::format("too many images: {} (max {} per ask)", paths.size(), kMaxImages));
  }
  std::vector<ImageData> images;
  images.reserve(paths.size());
  for (const std::string& path : paths) {
    auto bytes = read_whole(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const std::string_view type = sniff_image_type(*bytes);
    if (!is_allowed(type)) {
      return std::unexpected(fmt::format("image {} has unsupported type {} (allowed: jpeg, png, webp, gif)",
                                         base::go::quote(path), base::go::quote(type)));
    }
    std::string encoded = base::base64::encode(*bytes);
    // Catches what the check on the reported size could not: pipes and other non-regular files, or
    // a file that grew in between.
    if (encoded.size() > kMaxImageBase64Chars) return std::unexpected(too_large(path, encoded.size()));
    images.push_back(ImageData{.base64_data = std::move(encoded), .media_type = std::string(type)});
  }
  return images;
}

}  // namespace tool::ask
