/*
 * Names a file's media type from its leading bytes, then its extension, then a generic fallback,
 * and builds data URLs on that answer. The command opens the file through the policy check, and
 * reading and encoding work on that opened file.
 */
#include "app/chat/media_type.h"

#include <array>
#include <fstream>
#include <string_view>

#include "app/chat/file_types.h"
#include "app/policy/local_file_guard.h"
#include "base/base64.h"

namespace app::chat {

std::string sniff_media_type(const std::filesystem::path& file) {
  std::array<char, file_types::kHeadBytes> head{};
  std::size_t n = 0;
  if (std::ifstream in(file, std::ios::binary); in) {
    // A short or unreadable file leaves n below the array size, and only the bytes read are
    // judged.
    in.read(head.data(), head.size());
    n = static_cast<std::size_t>(in.gcount());
  }
  return media_type_of(std::string_view(head.data(), n), file);
}

std::string media_type_of(std::string_view head, const std::filesystem::path& file) {
  using file_types::is_image_audio_or_video;
  if (const auto type = file_types::by_content(head, is_image_audio_or_video); !type.empty()) return std::string(type);
  // The text after the last "." of the whole path, so a dot in a folder name counts.
  if (const auto type = file_types::by_extension(file.native(), is_image_audio_or_video); !type.empty()) {
    return std::string(type);
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> data_url_of(base::RegularFile& opened, const std::filesystem::path& file,
                                                    std::uint64_t limit) {
  auto bytes = base::read_whole(opened, limit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The type comes from the bytes already read, so the file is not opened again. Base64 turns
  // every 3 bytes into 4 characters.
  return "data:" + media_type_of(*bytes, file) + ";base64," + base::base64::encode(*bytes);
}

std::expected<std::string, tool::CliError> image_data_url(std::string path) {
  auto opened = policy::open_for_page(path);
  if (!opened) return std::unexpected(tool::CliError::parse(std::move(opened.error())));
  auto url = data_url_of(*opened, path);
  if (!url) return std::unexpected(tool::CliError::parse(std::move(url.error())));
  return std::move(*url);
}

}  // namespace app::chat
