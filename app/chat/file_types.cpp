/*
 * Finds a media type from a file's first bytes or from its name, and tells which types are media
 * and which open in the viewer. Both lookups ask the caller's wanted filter and answer an empty
 * view when nothing suits. After a refusal by_content tries the later signatures, while
 * by_extension stops at the one row for that extension. The types returned are views of string
 * literals, so nobody has to own them.
 */
#include "app/chat/file_types.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/ascii_case.h"

namespace app::chat::file_types {

namespace {

// Keys are lower case without the dot, because by_extension lowers the name's extension before
// comparing; a key with a capital would never match.
constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"md", "text/markdown"},    {"markdown", "text/markdown"}, {"txt", "text/plain"},       {"csv", "text/csv"},
    {"js", "text/javascript"},  {"ts", "text/typescript"},     {"py", "text/x-python"},     {"rs", "text/x-rust"},
    {"go", "text/x-go"},        {"htm", "text/html"},          {"html", "text/html"},       {"yml", "text/yaml"},
    {"yaml", "text/yaml"},      {"xml", "application/xml"},    {"json", "application/json"}, {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},       {"m4v", "video/mp4"},          {"mov", "video/quicktime"},  {"avi", "video/x-msvideo"},
    {"mkv", "video/x-msvideo"}, {"webm", "video/webm"},        {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},       {"aac", "audio/aac"},          {"m4a", "audio/aac"},        {"flac", "audio/flac"},
    {"png", "image/png"},       {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"webp", "image/webp"},     {"avif", "image/avif"},        {"svg", "image/svg+xml"},    {"bmp", "image/bmp"},
};

// SVG is left out: it may be drawn by a browser, which runs the scripts it holds.
constexpr std::string_view kViewerTypes[] = {
    "image/png",  "image/jpeg", "image/gif",       "image/webp",      "image/avif", "image/bmp",
    "audio/mpeg", "audio/wav",  "audio/ogg",       "audio/aac",       "audio/flac", "video/mp4",
    "video/webm", "video/quicktime", "video/x-msvideo", "application/pdf", "text/plain", "text/markdown",
    "text/csv",
};

}  // namespace

// RIFF opens both WebP and WAV files, so the four bytes at offset 8 decide between them. A file
// with "ftyp" at offset 4 is offered as video/mp4, whatever brand follows.
std::string_view by_content(std::string_view head, Wanted wanted) {
  head = head.substr(0, kHeadBytes);
  const std::size_t n = head.size();
  // The offset is tested first because substr throws beyond the end; a head that is too short just
  // does not match. Signatures arrive as C strings, so one containing a zero byte would be cut off
  // there.
  const auto at = [&](std::string_view bytes, std::size_t offset = 0) {
    return offset <= n && head.substr(offset).starts_with(bytes);
  };
  // FF FB passes, while the FF D8 that opens a JPEG does not, since D8 is below E0. The casts
  // matter where char is signed and FF would compare as -1.
  const bool mpeg_frame =
      n >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) >= 0xE0;
  // In this order: the first match among the types a reader wants is its answer.
  const std::pair<bool, std::string_view> signatures[] = {
      {at("%PDF-"), "application/pdf"},
      {at("\xFF\xD8\xFF"), "image/jpeg"},
      {at("\x89PNG"), "image/png"},
      {at("GIF8"), "image/gif"},
      {n >= 12 && at("RIFF") && at("WEBP", 8), "image/webp"},
      {n >= 12 && at("ftyp", 4), "video/mp4"},
      {at("\x1A\x45\xDF\xA3"), "video/webm"},
      {at("ID3"), "audio/mpeg"},
      {mpeg_frame, "audio/mpeg"},
      {n >= 12 && at("RIFF") && at("WAVE", 8), "audio/wav"},
      {at("OggS"), "audio/ogg"},
      {at("fLaC"), "audio/flac"},
      {at("PK\x03\x04") || at("PK\x05\x06"), "application/zip"},
      {at("\x1F\x8B"), "application/gzip"},
  };
  for (const auto& [matches, type] : signatures) {
    if (matches && wanted(type)) return type;
  }
  return {};
}

std::string_view by_extension(std::string_view name, Wanted wanted) {
  // "Photo.JPG" is looked up as "jpg" and "a.tar.gz" as "gz". A name without a dot is looked up
  // whole, so a bare "md" gives text/markdown.
  const std::size_t dot = name.rfind('.');
  const std::string extension = base::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return wanted(type) ? type : std::string_view();
  }
  return {};
}

bool is_image_audio_or_video(std::string_view type) {
  return type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/");
}

// Compares the whole text, so a type with parameters, such as "text/plain; charset=utf-8", is not
// found. image/svg+xml counts as an image above but is refused here.
bool opens_in_viewer(std::string_view type) { return std::ranges::find(kViewerTypes, type) != std::end(kViewerTypes); }

}  // namespace app::chat::file_types
