// Turning a reply body into text by the character set its Content-Type names.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace base::http {

// The charset parameter of a Content-Type value, lower case, quotes removed; none when absent.
std::optional<std::string> charset_of(std::string_view content_type);

// The body as UTF-8 text. ISO-8859-1 (and its usual labels) is converted byte by byte;
// every other charset, and none, is read as UTF-8 with invalid bytes replaced by U+FFFD.
std::string body_text(std::string_view bytes, std::string_view content_type);

// A successful reply's body taken as the UTF-8 it must be, byte for byte, by the clients
// that refuse rather than repair (a token or a code with U+FFFD in it is wrong, and
// silently so): a charset it declares never changes a byte, bytes that are not UTF-8 fail.
// The reason, naming the first bad byte's offset but never the body's content.
std::expected<void, std::string> check_utf8_body(std::string_view bytes);

// The standard reason phrase of a status ("Service Unavailable"); empty for a code without one.
std::string_view reason_phrase(int status);

}  // namespace base::http
