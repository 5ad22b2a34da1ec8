// A reader of our own for the plainest configuration files, so that the git wrapper need not
// start `git config` to list the configuration git init, clone and remote commands write.
// It takes only a deliberately narrow grammar whose every text it reads exactly as git's own
// parser does (fuzz/git_config_text_fuzz.cpp holds it to that, byte for byte); any other text
// is not its to read, and git's parser lists it as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool::shell {

// `text` (one configuration file) listed as `git config --no-includes --file - --list --null`
// lists it ("key\nvalue\0", or "key\0" for a key without '='), or nothing when `text` is
// outside the grammar:
//   lines ended by '\n' (the last may be unended), of printable ASCII and tabs only;
//   each, after leading spaces and tabs, empty, a comment ('#' or ';' to the line's end),
//   `[name]` or `[name "subsection"]` followed by nothing but spaces and tabs (name: letters,
//   digits, '-' and '.'; subsection: at least one printable character other than '"' and '\'),
//   or, below a section, `key`, `key =` or `key = value` (key: a letter, then letters, digits
//   and '-'; value: no '"', '\', '#' or ';').
// Names and keys are lower-cased, subsections kept; a value loses its leading and trailing
// spaces and tabs, and each space or tab inside it becomes a space, as git reads it.
std::optional<std::string> plain_config_listing(std::string_view text);

// Whether `text` holds `word` (lowercase) in any case of its letters: a first look for a
// name a setting could have, wherever in the file, before anything is read as git would.
bool text_mentions(std::string_view text, std::string_view word);

}  // namespace tool::shell
