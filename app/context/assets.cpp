/*
 * Answers request paths with files from the embedded table. asset_provider wraps load_asset for
 * the platform. load_asset normalises the path with asset_key, tries a fixed series of table keys,
 * decompresses the first entry found and derives its content type from the unpacked bytes and the
 * entry's own path. Paths serve purely as lookup keys here, and no file on disk is opened. The
 * table is shared by reference and never changed, while each answer owns its bytes.
 */
#include "app/context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/log.h"
#include "base/utf8.h"

namespace app::context {

namespace {

constexpr std::string_view kLogTarget = "kestrelon_app_lib::context";
constexpr std::string_view kIndex = "index.html";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is: the page asked for something
// odd, and the single-page fallback answers it.
std::string percent_decode(std::string_view text) {
  // One pass only: decoded output is not scanned again, so "%2541" becomes "%41" and not "A".
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%" among the last two characters is copied as it
    // is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::expected<std::string, AssetError> decompress(const AssetEntry& entry, std::string_view request_path) {
  std::string bytes(entry.size, '\0');
  // The decoder reads size as the room available and overwrites it with the number of bytes
  // written. A stream longer than entry.size therefore fails in the decoder, and a shorter one is
  // caught by the size comparison below.
  std::size_t size = bytes.size();
  const auto result = BrotliDecoderDecompress(entry.compressed.size(),
                                              reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &size,
                                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) {
    return std::unexpected(AssetError{AssetError::Kind::corrupt, std::string(request_path)});
  }
  return bytes;
}

struct Signature {
  std::size_t offset;
  std::string_view magic;
};

struct Sniffed {
  std::array<Signature, 2> signatures;  // all must match; an empty magic matches always
  std::string_view type;
};

// Unused second signatures are filled with an empty magic at offset 0. WebP needs both of its own,
// because "RIFF" also begins other formats; the four bytes between them hold a length and are not
// compared.
constexpr std::array<Sniffed, 3> kSniffed{{
    {{{{0, "\x89PNG\r\n\x1a\n"}, {0, ""}}}, "image/png"},
    {{{{0, "RIFF"}, {8, "WEBP"}}}, "image/webp"},
    {{{{0, "wOF2"}, {0, ""}}}, "application/font-woff"},
}};

struct Extension {
  std::string_view suffix;
  std::string_view type;
};

constexpr std::array<Extension, 3> kExtensions{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
}};

}  // namespace

std::string AssetError::message() const {
  if (kind == Kind::corrupt) return "the embedded file for `" + path + "` is damaged";
  return "asset not found: `" + path + "` (and no index.html)";
}

// The trailing slash goes before decoding and the leading one after it, so an encoded slash counts
// only at the front: "%2Fapp.js" gives "app.js", while "app%2F" gives "app/". A bare "/" is
// emptied by the first step and becomes the index.
std::string asset_key(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string key = base::utf8::decode_lossy(percent_decode(request_path));
  if (key.starts_with('/')) key.erase(0, 1);
  if (key.empty()) key = kIndex;
  return key;
}

std::expected<platform::Asset, AssetError> load_asset(const AssetTable& table, std::string_view request_path) {
  const std::string key = asset_key(request_path);
  // Table keys start with "/", which asset_key took off, so it is put back here. A request for
  // "/about" tries "/about", "/about.html", "/about/index.html" and finally "/index.html".
  const std::array<std::string, 4> candidates{"/" + key, "/" + key + ".html", "/" + key + "/index.html",
                                              "/" + std::string(kIndex)};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) {
      base::log::debug(kLogTarget, "no such file; trying the next fallback",
                       {{"action", "serve_asset"}, {"path", request_path}, {"fallback", candidates[i]}});
    }
    const AssetEntry* entry = find_asset(table, candidates[i]);
    if (entry == nullptr) continue;
    auto bytes = decompress(*entry, request_path);
    // A damaged entry ends the search; falling through would hide the damage behind the index
    // page.
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The type must be worked out before the bytes are moved away on the next line. It uses the
    // path of the entry found, so a fallback to the index is typed as the index and not by the
    // requested name.
    const std::string type(content_type_of(*bytes, entry->path));
    return platform::Asset{std::move(*bytes), type};
  }
  return std::unexpected(AssetError{AssetError::Kind::not_found, std::string(request_path)});
}

std::string_view content_type_of(std::string_view bytes, std::string_view file_name) {
  for (const auto& [signatures, type] : kSniffed) {
    const bool matches = std::ranges::all_of(signatures, [&](const Signature& s) {
      // The length test has to come first, since substr throws when the offset lies beyond the end
      // of a short file.
      return bytes.size() >= s.offset + s.magic.size() && bytes.substr(s.offset, s.magic.size()) == s.magic;
    });
    if (matches) return type;
  }
  for (const auto& [suffix, type] : kExtensions) {
    if (file_name.ends_with(suffix)) return type;
  }
  return "text/html";
}

platform::AssetProvider asset_provider(const AssetTable& table) {
  return [&table](std::string_view path) -> std::optional<platform::Asset> {
    auto asset = load_asset(table, path);
    if (!asset) {
      base::log::error(kLogTarget, "cannot serve an app file",
                       {{"action", "serve_asset"}, {"path", path}, {"error", asset.error().message()}});
      return std::nullopt;
    }
    return std::move(*asset);
  };
}

}  // namespace app::context
