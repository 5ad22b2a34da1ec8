// The prompt of an ask: the words given, or else everything on standard input.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tool::ask {

// Far beyond any prompt a person writes, and a bound on what a runaway pipe can take.
inline constexpr std::size_t kMaxStdinPromptBytes = std::size_t{64} << 20;

enum class PromptSource {
  words_or_stdin,
  // The application's road: what the user typed reaches the service byte for byte,
  // leading indentation and an empty text included, and never rides on the command line.
  exact_stdin,
};

// Words are joined by single spaces, untrimmed (one empty word is an empty prompt).
// With none, `input_fd` is read to its end and trimmed; a character device (a terminal,
// the null device) has no prompt to give. With exact_stdin, `input_fd` read to its end
// is the prompt as it stands, and words are refused.
std::expected<std::string, std::string> collect_prompt(const std::vector<std::string>& words, int input_fd,
                                                       PromptSource source = PromptSource::words_or_stdin);

}  // namespace tool::ask
