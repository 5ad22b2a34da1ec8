/*
 * Cuts the last component out of a path, with "file" standing in where there is no usable name.
 */
#include "app/workspace/file_name.h"

#include "base/utf8.h"

namespace app::workspace {

std::string file_name_of(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // file_cache.cpp appends this name to a folder, where "." or ".." would not name a file inside
  // it.
  if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos) return "file";
  return base::utf8::decode_lossy(last);
}

}  // namespace app::workspace
