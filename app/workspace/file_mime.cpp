#include "app/workspace/file_mime.h"

#include "app/chat/file_types.h"

namespace app::workspace {

namespace {

// The service is told the formats it shows by their bytes (documents, images, archives)
// and text formats, which carry no signature, by their name; anything else goes as bytes.
bool named_by_content(std::string_view type) { return !type.starts_with("audio/") && !type.starts_with("video/"); }

bool named_by_extension(std::string_view type) {
  return type.starts_with("text/") || type == "application/xml" || type == "application/json";
}

}  // namespace

std::string sniff_file_mime(std::string_view path, std::string_view head) {
  if (const auto type = chat::file_types::by_content(head, named_by_content); !type.empty()) return std::string(type);
  // The text after the last "." of the whole path: a dot in a folder name counts, and
  // then the text holds a "/" and matches nothing.
  if (const auto type = chat::file_types::by_extension(path, named_by_extension); !type.empty()) {
    return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace app::workspace
