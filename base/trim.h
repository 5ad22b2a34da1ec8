// Trimming of texts that arrive pasted, piped, from files or from the network.
#pragma once

#include <string_view>

namespace base {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without the characters of `chars` at either end.
inline std::string_view trim(std::string_view text, std::string_view chars = kWhiteSpace) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

}  // namespace base
