#include "app/workspace/file_mime.h"

#include <utility>

#include "base/ascii_case.h"

namespace app::workspace {

namespace {

constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"md", "text/markdown"},   {"markdown", "text/markdown"}, {"js", "text/javascript"},
    {"ts", "text/typescript"}, {"py", "text/x-python"},       {"rs", "text/x-rust"},
    {"go", "text/x-go"},       {"txt", "text/plain"},         {"csv", "text/csv"},
    {"htm", "text/html"},      {"html", "text/html"},         {"yml", "text/yaml"},
    {"yaml", "text/yaml"},     {"xml", "application/xml"},    {"json", "application/json"},
};

std::string_view by_content(std::string_view head) {
  const auto at = [&](std::string_view bytes, std::size_t offset = 0) {
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
  };
  if (at("%PDF-")) return "application/pdf";
  if (at("\xFF\xD8\xFF")) return "image/jpeg";
  if (at("\x89PNG")) return "image/png";
  if (at("GIF8")) return "image/gif";
  if (at("RIFF") && at("WEBP", 8)) return "image/webp";
  if (at(std::string_view("PK\x03\x04", 4)) || at(std::string_view("PK\x05\x06", 4))) return "application/zip";
  if (at("\x1F\x8B")) return "application/gzip";
  return {};
}

}  // namespace

std::string sniff_file_mime(std::string_view path, std::string_view head) {
  if (const std::string_view type = by_content(head); !type.empty()) return std::string(type);
  // The text after the last "." of the whole path: a dot in a folder name counts, and
  // then the text holds a "/" and matches nothing.
  const std::size_t dot = path.rfind('.');
  const std::string extension = base::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (const auto& [ext, type] : kByExtension) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace app::workspace
