// The name a file goes by, taken from a local or a workspace path: what the multipart
// header of an upload carries and what a cached download is called.
#pragma once

#include <string>
#include <string_view>

namespace app::workspace {

// The last component ("a/b/" gives "b"), bytes that are not UTF-8 as U+FFFD; "file" when
// there is none (empty, "/", "." or "..") or it holds a NUL byte.
std::string file_name_of(std::string_view path);

}  // namespace app::workspace
