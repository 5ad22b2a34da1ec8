// A text as one word of a POSIX shell, whatever its bytes.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Within single quotes nothing is special but the closing quote, which is written
// outside them.
std::string single_quoted(std::string_view text);

}  // namespace base
