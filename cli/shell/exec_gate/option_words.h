// Words compared with names, and how programs that parse their options with getopt_long
// or git's parser read a long option: any unambiguous prefix stands for it (`--unse=X` is `--unset=X`), and its
// value follows "=" or comes as the next word.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace tool::shell {

constexpr bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  return std::ranges::find(names, word) != names.end();
}

// The option's name in `word` ("--name" or "--name=value"), without the dashes; empty
// when `word` is no long option.
constexpr std::string_view long_option_name(std::string_view word) {
  if (word.size() < 3 || !word.starts_with("--")) return {};
  return word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos : word.find('=') - 2);
}

// `word` is the long option `option` (without its dashes) or a prefix a parser could take
// for it: a prefix that is ambiguous makes the program fail, so counting it is harmless.
constexpr bool names_long_option(std::string_view word, std::string_view option) {
  const std::string_view name = long_option_name(word);
  return !name.empty() && option.starts_with(name);
}

// The value given in the option's own word after "=", when there is one.
constexpr bool has_joined_value(std::string_view word) { return word.find('=') != std::string_view::npos; }
constexpr std::string_view joined_value(std::string_view word) { return word.substr(word.find('=') + 1); }

// `word` is a group of short options ("-xv"), not a long option, "-" or "--".
constexpr bool is_short_group(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] != '-';
}

}  // namespace tool::shell
