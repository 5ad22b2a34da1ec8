// What a local file is, for showing it inline: its media type from its first bytes, else
// from its name's extension; and the file as a data URL.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/tool/cli_error.h"
#include "base/regular_file.h"

namespace app::chat {

// A data URL is held whole in the page, twice over in memory on the way there.
inline constexpr std::uint64_t kDataUrlLimitBytes = std::uint64_t{20} << 20;

// Never fails; "application/octet-stream" when neither the content nor the extension says.
std::string sniff_media_type(const std::filesystem::path& file);
// The same from the file's first bytes (any more are ignored) and its name.
std::string media_type_of(std::string_view head, const std::filesystem::path& file);

// "data:<type>;base64,<bytes>" of an opened file of at most `limit` bytes; errors are
// the reading's texts (base/regular_file.h).
std::expected<std::string, std::string> data_url_of(base::RegularFile& opened, const std::filesystem::path& file,
                                                    std::uint64_t limit = kDataUrlLimitBytes);

// The command of the same name. It runs on the main thread, so the file is opened
// without waiting and read only up to the limit; a guarded file (policy/local_file_guard.h)
// is refused. Every failure is a parse error with its text.
std::expected<std::string, tool::CliError> image_data_url(std::string path);

}  // namespace app::chat
