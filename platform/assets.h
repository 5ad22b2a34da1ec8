// The app's own files, served to its pages under the app's scheme. The provider decides
// what a request path maps to; the two here serve a fixed table or a folder (tests and
// development).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Asset {
  std::string bytes;
  std::string content_type;
};

// Called with the request's URL path as sent ("/", "/assets/index.js", percent-encoding
// kept); answers the file or empty for "not found". Called on the main thread.
using AssetProvider = std::function<std::optional<Asset>(std::string_view path)>;

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view file_name);

// Serves exactly the paths of `files` ("/index.html"); "/" is "/index.html".
AssetProvider map_assets(std::map<std::string, Asset, std::less<>> files);

// Serves regular files below `root` (symbolic links resolved, nothing outside `root`);
// "/" and folders are their index.html.
AssetProvider folder_assets(std::filesystem::path root);

}  // namespace platform
