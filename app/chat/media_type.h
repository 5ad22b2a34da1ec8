// What a local file is, for showing it inline: its media type from its first bytes, else
// from its name's extension; and the file as a data URL.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/tool/cli_error.h"

namespace app::chat {

// Never fails; "application/octet-stream" when neither the content nor the extension says.
std::string sniff_media_type(const std::filesystem::path& file);

// "data:<type>;base64,<bytes>"; a file that cannot be read is a parse error with the
// system's text. The command of the same name.
std::expected<std::string, tool::CliError> image_data_url(std::string path);

}  // namespace app::chat
