#include "app/chat/media_type.h"

#include <array>
#include <fstream>
#include <string_view>
#include <utility>

#include "app/policy/local_file_guard.h"
#include "base/ascii_case.h"
#include "base/base64.h"

namespace app::chat {

namespace {

constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"mp4", "video/mp4"},       {"m4v", "video/mp4"},   {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
    {"mkv", "video/x-msvideo"}, {"webm", "video/webm"}, {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},       {"aac", "audio/aac"},   {"m4a", "audio/aac"},       {"flac", "audio/flac"},
    {"png", "image/png"},       {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
    {"webp", "image/webp"},     {"avif", "image/avif"}, {"svg", "image/svg+xml"},   {"bmp", "image/bmp"},
};

constexpr std::size_t kHeadBytes = 24;

std::string_view by_content(std::string_view head) {
  const std::size_t n = head.size();
  const auto at = [&](std::string_view bytes, std::size_t offset = 0) {
    return offset <= n && head.substr(offset).starts_with(bytes);
  };
  if (at("\xFF\xD8\xFF")) return "image/jpeg";
  if (at("\x89PNG")) return "image/png";
  if (at("GIF8")) return "image/gif";
  if (n >= 12 && at("RIFF") && at("WEBP", 8)) return "image/webp";
  if (n >= 12 && at("ftyp", 4)) return "video/mp4";
  if (at("\x1A\x45\xDF\xA3")) return "video/webm";
  if (at("ID3")) return "audio/mpeg";
  if (n >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) >= 0xE0) {
    return "audio/mpeg";
  }
  if (n >= 12 && at("RIFF") && at("WAVE", 8)) return "audio/wav";
  if (at("OggS")) return "audio/ogg";
  if (at("fLaC")) return "audio/flac";
  return {};
}

}  // namespace

std::string sniff_media_type(const std::filesystem::path& file) {
  std::array<char, kHeadBytes> head{};
  std::size_t n = 0;
  if (std::ifstream in(file, std::ios::binary); in) {
    in.read(head.data(), head.size());
    n = static_cast<std::size_t>(in.gcount());
  }
  return media_type_of(std::string_view(head.data(), n), file);
}

std::string media_type_of(std::string_view head, const std::filesystem::path& file) {
  if (const std::string_view type = by_content(head.substr(0, kHeadBytes)); !type.empty()) return std::string(type);

  // The text after the last "." of the whole path, so a dot in a folder name counts.
  const std::string& whole = file.native();
  const std::size_t dot = whole.rfind('.');
  const std::string extension = base::ascii_lower(dot == std::string::npos ? whole : whole.substr(dot + 1));
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> data_url_of(base::RegularFile& opened, const std::filesystem::path& file,
                                                    std::uint64_t limit) {
  auto bytes = base::read_whole(opened, limit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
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
