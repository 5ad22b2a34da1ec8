// Shell-style path patterns for the file allow-lists: "*" any run of characters other
// than "/", "?" one character other than "/", "[…]" one character of a class (ranges,
// "^" first negates), "\" takes the next character literally. As in the shell, a name's
// leading "." is matched only by a literal "." (so "~/*" leaves out "~/.bashrc", and
// "~/.config/app/*" names the dot). The whole path must match; a malformed pattern
// matches nothing. Characters are UTF-8 code points.
#pragma once

#include <string_view>

namespace tool::shell {

bool glob_is_well_formed(std::string_view pattern);
bool glob_matches(std::string_view pattern, std::string_view path);

}  // namespace tool::shell
