/*
 * Turns the path of a page's request into a file's bytes and content type, taken from a table in
 * memory or a folder on disk. Both providers first run the path through decoded_path and answer
 * "not found" when it refuses. The table then needs an exact key, while the folder provider
 * resolves the path on disk and checks where it ended up before reading. Each provider is a
 * closure that owns its table or root, so it does not depend on the caller's copy.
 */
#include "platform/assets.h"
#include "base/file_read.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <system_error>
#include <utility>

namespace platform {

namespace {

struct Extension {
  std::string_view suffix;
  std::string_view type;
};

// Suffixes must be lower case, since only the file name is lowered for the comparison. The size
// must equal the number of rows: a spare row would have an empty suffix, which matches every name
// and hides the fallback type.
constexpr std::array<Extension, 17> kTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path part of a request, percent-decoded; empty for what must not be served.
std::optional<std::string> decoded_path(std::string_view path) {
  // Cut before decoding, so an encoded "%3F" stays part of the file name instead of starting a
  // query.
  path = path.substr(0, path.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size() || hex_value(path[i + 1]) < 0 || hex_value(path[i + 2]) < 0) return std::nullopt;
    // For "%2e" this is 2 * 16 + 14 = 46, a dot. Decoding happens once: "%252e" becomes the text
    // "%2e".
    out += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
    i += 2;
  }
  // Checked on the decoded text, so "%00" and "%5c" are refused as well.
  if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos) return std::nullopt;
  return out;
}

// Compares whole path components, so "/srv/app2/x" is not inside "/srv/app". Both paths must
// already be resolved, because ".." would count as an ordinary name.
bool inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  const auto [root_end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end();
}

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  for (const auto& [suffix, type] : kTypes) {
    if (file_name.size() >= suffix.size()) {
      const auto tail = file_name.substr(file_name.size() - suffix.size());
      if (std::ranges::equal(tail, suffix, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

AssetProvider map_assets(std::map<std::string, Asset, std::less<>> files) {
  return [files = std::move(files)](std::string_view path) -> std::optional<Asset> {
    auto decoded = decoded_path(path);
    if (!decoded) return std::nullopt;
    if (decoded->empty() || *decoded == "/") decoded = "/index.html";
    const auto found = files.find(*decoded);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
}

AssetProvider folder_assets(std::filesystem::path root) {
  std::error_code ec;
  // Resolved once up front, because requested files are compared in resolved form and a root
  // reached through a symbolic link would otherwise match none of them.
  auto canonical_root = std::filesystem::weakly_canonical(root, ec);
  if (ec) canonical_root = root.lexically_normal();
  return [root = std::move(canonical_root)](std::string_view path) -> std::optional<Asset> {
    auto decoded = decoded_path(path);
    if (!decoded) return std::nullopt;
    std::error_code error;
    // relative_path drops the leading slash; joining an absolute path would replace the root
    // instead of extending it.
    auto file = root / std::filesystem::path(*decoded).relative_path();
    if (std::filesystem::is_directory(file, error)) file /= "index.html";
    // Resolved last, so neither ".." nor a symbolic link leads outside the folder.
    file = std::filesystem::weakly_canonical(file, error);
    // A missing file usually resolves without an error, so it is the regular-file test that turns
    // it into "not found".
    if (error || !inside(root, file) || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    auto bytes = base::read_file(file);
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), std::string(content_type_for(file.filename().string()))};
  };
}

}  // namespace platform
