// The media type an uploaded file is sent with: from its first bytes where they tell,
// else from the text after the last "." of its path.
#pragma once

#include <string>
#include <string_view>

namespace app::workspace {

// `head`: the file's first bytes (12 are enough). Never fails; "application/octet-stream"
// when neither the bytes nor the name say.
std::string sniff_file_mime(std::string_view path, std::string_view head);

// How many leading bytes sniff_file_mime looks at, at most.
inline constexpr std::size_t kMimeHeadBytes = 12;

}  // namespace app::workspace
