// Outside text kept in a line-based file or shown on a terminal (a policy rule, a path, a
// server's command): a control character in it (NUL, ESC, CR, LF, a C1 control) could
// end a line early, hide what follows or drive the terminal. Such text is refused where
// it comes in and escaped where it is shown.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace base::control_text {

// Longer than any path the system opens or any rule a person writes.
inline constexpr std::size_t kMaxEntryBytes = 4096;

// The first control character of `text` in its escaped form ("\x1b", "\u0085"): C0 and
// DEL bytes, and the C1 characters U+0080–U+009F of valid UTF-8.
std::optional<std::string> first_control(std::string_view text);

// A control character in a document of lines, where tab, line feed and carriage return
// are its own: where YAML and other line-based formats forbid it, and where a reader would
// take it for something else (a NUL that ends a text early).
struct ControlInDocument {
  std::size_t line = 0;  // from 1
  std::string escaped;   // as first_control writes it
};
std::optional<ControlInDocument> first_control_in_document(std::string_view text);

// `text` with every control character escaped: \n \r \t, other C0 and DEL as \xNN, C1 as
// \u00NN, and each byte of invalid UTF-8 as \xNN; everything else as it is.
std::string escape(std::string_view text);

// Refuses `text` as an entry called `what` ("a command rule"): "… cannot hold control
// characters (found \x1b)" or "… cannot be longer than 4096 bytes".
std::expected<void, std::string> check_entry(std::string_view what, std::string_view text,
                                             std::size_t max_bytes = kMaxEntryBytes);

}  // namespace base::control_text
