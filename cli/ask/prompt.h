// The prompt of an ask: the words given, or else everything on standard input.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tool::ask {

// Far beyond any prompt a person writes, and a bound on what a runaway pipe can take.
inline constexpr std::size_t kMaxStdinPromptBytes = std::size_t{64} << 20;

// Words are joined by single spaces, untrimmed (one empty word is an empty prompt).
// With none, `input_fd` is read to its end and trimmed; a character device (a terminal,
// the null device) has no prompt to give.
std::expected<std::string, std::string> collect_prompt(const std::vector<std::string>& words, int input_fd);

}  // namespace tool::ask
