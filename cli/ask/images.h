// Pictures attached to an ask: read whole, typed by their first bytes (never by their
// name), and carried as Base64 text in the request.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ask/gateway_request.h"

namespace tool::ask {

inline constexpr std::size_t kMaxImages = 20;
inline constexpr std::size_t kMaxImageBase64Chars = std::size_t{28} << 20;

// The media type the bytes announce: "image/jpeg", "image/png", "image/gif",
// "image/webp", "image/bmp", "image/x-icon", or "application/octet-stream".
std::string_view sniff_image_type(std::string_view bytes);

// In the order given; the first failure stops the load.
std::expected<std::vector<ImageData>, std::string> load_images(const std::vector<std::string>& paths);

}  // namespace tool::ask
