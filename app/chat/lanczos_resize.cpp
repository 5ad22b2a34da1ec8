/*
 * Resizes in two passes that share one weight table per axis: the tables are computed first, then
 * rows are filtered to the target width, then columns to the target height. The values between the
 * passes stay unrounded doubles, so rounding and clamping happen once, at the end. Both source
 * dimensions must be positive and the pixel buffer must hold width × height × 3 bytes, because the
 * loops index it without checks.
 */
#include "app/chat/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app::chat::image {

namespace {

constexpr double kLobes = 3.0;

// The filter's value at distance x. Zero is handled apart because the formula would divide by zero
// there, and from 3 outwards the filter is cut off.
double lanczos(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  const double pi_x = std::numbers::pi * x;
  return kLobes * std::sin(pi_x) * std::sin(pi_x / kLobes) / (pi_x * pi_x);
}

// For each output position: the first source index and the normalised weights.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps taps_for(int source_size, int target_size) {
  // Going from 4 samples to 2, scale and stretch are 2 and support is 6. Output 0 has its centre
  // at 1.0, its window clips to sources 0 to 3, and their filter distances are -0.25, 0.25, 0.75
  // and 1.25.
  const double scale = static_cast<double>(source_size) / target_size;
  // Downscaling widens the filter so every source sample contributes.
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  Taps taps;
  taps.first.resize(static_cast<std::size_t>(target_size));
  taps.weights.resize(static_cast<std::size_t>(target_size));
  for (int out = 0; out < target_size; ++out) {
    const double center = (out + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    const int hi = std::min(source_size - 1, static_cast<int>(std::ceil(center + support)));
    std::vector<double> weights;
    double total = 0.0;
    for (int i = lo; i <= hi; ++i) {
      const double w = lanczos((i + 0.5 - center) / stretch);
      weights.push_back(w);
      total += w;
    }
    // Dividing by the total makes the weights sum to 1 even where the window is clipped at an
    // edge, so a flat area keeps its brightness.
    if (total != 0.0) {
      for (double& w : weights) w /= total;
    }
    taps.first[static_cast<std::size_t>(out)] = lo;
    taps.weights[static_cast<std::size_t>(out)] = std::move(weights);
  }
  return taps;
}

// The filter has negative lobes, so sums near sharp edges can leave the byte range; without the
// clamp 260 would wrap to 4.
std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

RgbImage lanczos3_resize(const RgbImage& source, int width, int height) {
  const Taps across = taps_for(source.width, width);
  const Taps down = taps_for(source.height, height);
  const auto sw = static_cast<std::size_t>(source.width);
  const auto tw = static_cast<std::size_t>(width);

  // Horizontal pass: source rows, target width, kept as doubles.
  std::vector<double> middle(static_cast<std::size_t>(source.height) * tw * 3);
  for (std::size_t y = 0; y < static_cast<std::size_t>(source.height); ++y) {
    const std::uint8_t* row = source.pixels.data() + y * sw * 3;
    for (std::size_t x = 0; x < tw; ++x) {
      const auto& weights = across.weights[x];
      const auto first = static_cast<std::size_t>(across.first[x]);
      double sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const std::uint8_t* pixel = row + (first + k) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * pixel[c];
      }
      double* out = middle.data() + (y * tw + x) * 3;
      std::copy(sum, sum + 3, out);
    }
  }

  RgbImage target{width, height, std::vector<std::uint8_t>(tw * static_cast<std::size_t>(height) * 3)};
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const auto& weights = down.weights[y];
    const auto first = static_cast<std::size_t>(down.first[y]);
    for (std::size_t x = 0; x < tw; ++x) {
      double sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < weights.size(); ++k) {
        // Vertical neighbours lie one target-width row apart in the intermediate buffer, not one
        // source row.
        const double* pixel = middle.data() + ((first + k) * tw + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * pixel[c];
      }
      std::uint8_t* out = target.pixels.data() + (y * tw + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = to_byte(sum[c]);
    }
  }
  return target;
}

}  // namespace app::chat::image
