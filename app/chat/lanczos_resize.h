// Scaling of 8-bit RGB pixels with the Lanczos filter of three lobes, separable: one
// horizontal and one vertical pass, each output sample a normalised weighted sum.
#pragma once

#include <cstdint>
#include <vector>

namespace app::chat::image {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows of width × 3 bytes, no padding
};

// `width` and `height` are at least 1.
RgbImage lanczos3_resize(const RgbImage& source, int width, int height);

}  // namespace app::chat::image
