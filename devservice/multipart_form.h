// Reading a multipart/form-data request body, as the stand-in's upload route needs:
// the parts in order, each with its field name, its file name (quoted-pair escapes
// undone) and its content.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devservice {

struct FormPart {
  std::string name;
  std::optional<std::string> file_name;
  std::string content_type;
  std::string_view content;  // within the body handed to read_form
};

// `content_type` is the request's header value; the parts' contents point into `body`.
std::expected<std::vector<FormPart>, std::string> read_form(std::string_view content_type, std::string_view body);

}  // namespace devservice
