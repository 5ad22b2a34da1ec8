// Serving the embedded front end: what a request path of the app's scheme maps to, the
// decompressed bytes, and their content type. The front end is a single page, so every
// path that names no file is answered with index.html.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/context/asset_table.h"
#include "platform/assets.h"

namespace app::context {

struct AssetError {
  enum class Kind {
    not_found,  // not even index.html is in the table
    corrupt,    // the stored stream does not decompress to its recorded size
  };
  Kind kind = Kind::not_found;
  std::string path;  // the request path as it came
  std::string message() const;
};

// Steps before the lookup: one trailing "/" off, percent-decoded (bad UTF-8 replaced),
// one leading "/" off; nothing left means "index.html". The answer has no leading "/".
std::string asset_key(std::string_view request_path);

// The file for a request path: the key itself, then key.html, key/index.html and
// index.html (each fallback logged at debug level), decompressed, with its content type.
std::expected<platform::Asset, AssetError> load_asset(const AssetTable& table, std::string_view request_path);

// PNG, WebP and WOFF2 by their first bytes; otherwise by the name's extension (.html,
// .js, .css); anything else is served as "text/html".
std::string_view content_type_of(std::string_view bytes, std::string_view file_name);

// The platform's provider over `table` (which must outlive it). Errors are logged and
// become "not found".
platform::AssetProvider asset_provider(const AssetTable& table);

}  // namespace app::context
