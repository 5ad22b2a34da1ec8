// Local files read or sent on a page's behalf (a thumbnail, an attachment). The page is
// ours, but the path it names can come from a reply's link or a pasted text, so what the
// agent shell never hands out is refused here too: the protected paths and everything
// under the tool's state root (its identity with the bearer key, its daemons' files).
// Both the path as given and where the opened file really is are judged, so neither a
// link nor a "../" leads past the list.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/regular_file.h"

namespace app::policy {

// Opens `path` as a regular file (see base/regular_file.h) and refuses it when it is
// guarded. Errors: the system's text, "not a regular file", or "refused: " and why.
std::expected<base::RegularFile, std::string> open_for_page(const std::filesystem::path& path);

}  // namespace app::policy
