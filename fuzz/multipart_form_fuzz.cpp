// Reads arbitrary bytes as upload forms. The bytes up to the first NUL are a file name and
// the rest its content, sent in the form the application writes: the upload route must
// read back the "path" field and the file under the name the application meant, with its
// content byte for byte. The same bytes as a whole form (first line the boundary) must
// read without crashing, each part's content lying within the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/workspace/workspace_http.h"
#include "devservice/multipart_form.h"

namespace {

constexpr std::string_view kBoundary = "kestrelon-5b2f0c1e-8d4a-4c6b-9e2f-3a7d1b9c0e54";

// The name the application means to send: control characters stand as spaces.
std::string meant_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

void check_app_form(std::string_view bytes) {
  const auto nul = bytes.find('\0');
  const std::string_view name = bytes.substr(0, nul);
  const std::string_view content = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  // The application's boundary is a fresh UUID that a file cannot hold in advance.
  if (content.find(kBoundary) != std::string_view::npos) return;
  const std::string body = fmt::format(
      "--{0}\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nweb/\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"files\"; filename=\"{1}\"\r\nContent-Type: "
      "application/octet-stream\r\n\r\n{2}\r\n--{0}--\r\n",
      kBoundary, app::workspace::quoted_part_file_name(name), content);
  const auto parts = devservice::read_form(fmt::format("multipart/form-data; boundary={}", kBoundary), body);
  if (!parts || parts->size() != 2) std::abort();
  const auto& path = (*parts)[0];
  const auto& file = (*parts)[1];
  if (path.name != "path" || path.file_name || path.content != "web/") std::abort();
  if (file.name != "files" || file.file_name != meant_name(name) || file.content != content) std::abort();
  if (file.content_type != "application/octet-stream") std::abort();
}

void check_any_form(std::string_view bytes) {
  const auto eol = bytes.find('\n');
  if (eol == std::string_view::npos) return;
  const std::string_view content_type = bytes.substr(0, eol);
  const std::string_view body = bytes.substr(eol + 1);
  const auto parts = devservice::read_form(content_type, body);
  if (!parts) return;
  for (const auto& part : *parts) {
    if (part.content.data() < body.data() || part.content.data() + part.content.size() > body.data() + body.size()) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_app_form(bytes);
  check_any_form(bytes);
  return 0;
}
