/*
 * Decides from a file's size and header whether an image must be re-encoded, and if so runs it
 * through decoding, orientation, packing to RGB, scaling, JPEG encoding and an atomic write, in
 * that order. The header is read before any pixels, so format and pixel count are judged before
 * memory is spent on decoding. A failing step logs a warning and hands back the source path with
 * its sniffed type, so the caller has no error to handle. Objects from the image library are held
 * in owning pointers, which lets every early return release them.
 */
#include "app/chat/image_prepare.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/chat/lanczos_resize.h"
#include "app/tool/paths.h"
#include "app/log_targets.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/uuid.h"

namespace app::chat::image {

namespace {

namespace fs = std::filesystem;

// unique_ptr skips its deleter for a null pointer, so these deleters need no null check of their
// own.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeBuffer {
  void operator()(gchar* data) const { g_free(data); }
};

// Takes the raw pointer because a call can fail without filling in an error; the fixed text then
// stands in.
std::string error_text(GError* error) { return error != nullptr ? error->message : "unknown image error"; }

Prepared unchanged(const fs::path& source) { return {source, sniff(source)}; }

// The outcome names the step that failed and the error says why; both go to the log only, since
// the caller sees the same result as for an image that needed no work.
Prepared fall_back(const fs::path& source, std::string_view outcome, std::string_view error) {
  base::log::warn(log_targets::kChatImage, "", {{"action", "image_prepare"}, {"outcome", outcome}, {"error", error}});
  return unchanged(source);
}

// Only the formats the tool sends are decoded; the library's other loaders (icons,
// pixmaps, vector drawings) never see a user's attachment.
bool sendable_format(GdkPixbufFormat* format) {
  if (format == nullptr) return false;
  // The library returns a newly allocated name, so it is owned here and released with g_free.
  const std::unique_ptr<gchar, void (*)(gpointer)> name(gdk_pixbuf_format_get_name(format), g_free);
  const std::string_view n = name ? name.get() : "";
  return n == "jpeg" || n == "png" || n == "gif" || n == "webp";
}

struct Dimensions {
  int width = 0;
  int height = 0;
  bool sendable = false;
};

// None when the header is not recognised or gives no positive size. A recognised format outside
// the sendable four still yields its dimensions, with sendable false, so prepare can tell that it
// is oversized before declining to decode it.
std::optional<Dimensions> dimensions_of(const fs::path& file) {
  int width = 0;
  int height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
  if (format == nullptr || width <= 0 || height <= 0) return std::nullopt;
  return Dimensions{width, height, sendable_format(format)};
}

// Packs the pixels into rows of width × 3 bytes, as RgbImage requires. Source rows may be padded,
// so they are stepped by the stride: three-channel rows 5 pixels wide hold 15 bytes but may lie 16
// apart, and assuming 15 would shear the picture.
RgbImage rgb_of(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  RgbImage rgb{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    // Widened before multiplying, since the byte offset of a late row can exceed an int.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* out = rgb.pixels.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      // An alpha channel, when there is one, is dropped.
      out[x * 3] = row[x * channels];
      out[x * 3 + 1] = row[x * channels + 1];
      out[x * 3 + 2] = row[x * channels + 2];
    }
  }
  return rgb;
}

}  // namespace

std::expected<std::string, std::string> encode_jpeg(const RgbImage& rgb) {
  // The pixbuf borrows the pixels without copying them, and the null destroy callback leaves
  // ownership with rgb, which must outlive it.
  const Pixbuf pixbuf(gdk_pixbuf_new_from_data(rgb.pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, rgb.width, rgb.height,
                                               rgb.width * 3, nullptr, nullptr));
  if (!pixbuf) return std::unexpected(std::string("could not wrap the pixels"));
  const std::string quality = std::to_string(kJpegQuality);
  // Option names and values are parallel arrays, each ended by a null pointer; the quality string
  // must stay alive until the save returns.
  std::array<char*, 2> keys = {const_cast<char*>("quality"), nullptr};
  std::array<char*, 2> values = {const_cast<char*>(quality.c_str()), nullptr};
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  // No ICC profile or other option is given, so no metadata reaches the file.
  const gboolean saved =
      gdk_pixbuf_save_to_bufferv(pixbuf.get(), &buffer, &size, "jpeg", keys.data(), values.data(), &raw_error);
  // Ownership is taken before the result is checked, so both the error and the buffer are freed on
  // either return path.
  const ErrorPtr owned_error(raw_error);
  const std::unique_ptr<gchar, GFreeBuffer> owned_buffer(buffer);
  if (!saved) return std::unexpected(error_text(raw_error));
  return std::string(buffer, size);
}

std::optional<Size> image_size(const fs::path& file) {
  int width = 0;
  int height = 0;
  if (gdk_pixbuf_get_file_info(file.c_str(), &width, &height) == nullptr || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return Size{width, height};
}

std::string sniff(const fs::path& file) {
  // Stays zero-filled past what was read; n, not the array size, limits the comparisons, so a
  // short file cannot match on bytes it lacks.
  std::array<unsigned char, 12> head{};
  std::size_t n = 0;
  if (std::ifstream in(file, std::ios::binary); in) {
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    n = static_cast<std::size_t>(in.gcount());
  }
  const auto starts = [&](std::string_view bytes, std::size_t at = 0) {
    // Compared as unsigned because plain char may be signed, where 0xFF would read as -1 and not
    // equal 255.
    return n >= at + bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin() + at,
                                                [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG")) return "image/png";
  if (starts("GIF8")) return "image/gif";
  // RIFF is a container that other formats such as WAV share, so the form name at byte 8, after
  // the four length bytes, has to match too.
  if (n == 12 && starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return "image/png";
}

Prepared prepare(const fs::path& source, const fs::path& folder) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  // Zero stands for an unknown size and is used only in the final log entry.
  const std::uintmax_t known_size = ec ? 0 : size;
  // Both limits are strict: 400000 bytes or a side of exactly 1280 passes unchanged. If the size
  // cannot be read, the dimensions alone decide.
  const bool large = !ec && size > kReencodeAboveBytes;
  const std::optional<Dimensions> dimensions = dimensions_of(source);
  const bool oversized = dimensions && (dimensions->width > kMaxSide || dimensions->height > kMaxSide);
  if (!large && !oversized) return unchanged(source);

  // Reached without dimensions when a file is large in bytes but its header is unreadable.
  if (!dimensions || !dimensions->sendable) return fall_back(source, "decode_failed", "not a decodable image");
  // Multiplied in 64 bits: 50000 × 50000 is 2500000000, beyond a 32-bit int. Exactly 10000 × 10000
  // is still decoded.
  if (static_cast<std::uint64_t>(dimensions->width) * static_cast<std::uint64_t>(dimensions->height) >
      kMaxDecodePixels) {
    return fall_back(source, "decode_failed", "too many pixels to decode");
  }
  GError* raw_error = nullptr;
  const Pixbuf decoded(gdk_pixbuf_new_from_file(source.c_str(), &raw_error));
  const ErrorPtr decode_error(raw_error);
  if (!decoded) return fall_back(source, "decode_failed", error_text(raw_error));
  // The orientation tag goes with the metadata the new file leaves out, so it is applied
  // to the pixels first; otherwise a rotated photo would arrive sideways.
  const Pixbuf oriented(gdk_pixbuf_apply_embedded_orientation(decoded.get()));
  if (!oriented) return fall_back(source, "decode_failed", "could not orient the image");

  RgbImage rgb = rgb_of(oriented.get());
  // Measured on the oriented pixels, whose sides may have swapped. An image that is only large in
  // bytes skips this and is re-encoded at its own size.
  if (rgb.width > kMaxSide || rgb.height > kMaxSide) {
    // One factor for both sides keeps the proportions: 4000 × 3000 gives 0.32 and so 1280 × 960.
    // The lower bound of 1 matters for thin strips, as 5000 × 1 would round to a height of 0.
    const double factor = static_cast<double>(kMaxSide) / std::max(rgb.width, rgb.height);
    const int width = std::max(1, static_cast<int>(std::lround(rgb.width * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(rgb.height * factor)));
    rgb = lanczos3_resize(rgb, width, height);
  }

  // A fresh name for each call, so preparing the same source again does not overwrite an earlier
  // result.
  const fs::path output = folder / (base::uuid_v4() + ".jpg");
  if (auto made = tool::paths::create_data_dir(folder); !made) {
    return fall_back(source, "mkdir_failed", made.error().message());
  }
  const auto jpeg = encode_jpeg(rgb);
  if (!jpeg) return fall_back(source, "encode_failed", jpeg.error());
  // Written whole or not at all: no half-written image is ever left for the tool.
  if (auto written = base::write_file_atomic(output, *jpeg, 0600); !written) {
    return fall_back(source, "create_failed", written.error().message);
  }
  base::log::info(log_targets::kChatImage, "downscaled image", {{"action", "image_prepare"}, {"outcome", "ok"}, {"from_bytes", known_size}});
  return {output, "image/jpeg"};
}

}  // namespace app::chat::image
