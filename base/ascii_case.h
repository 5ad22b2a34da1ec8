// Case folding of ASCII letters only, whatever the locale: for names, extensions and
// keywords compared without regard to case. Other bytes, UTF-8 included, stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace base {

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace base
