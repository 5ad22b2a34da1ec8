// What the gate knows of bash's builtins: a closed table with one row for each builtin
// it meets as a command's program, which either refuses the builtin or gives its whole
// option grammar as bash's own option reader reads it. exec, command, builtin, eval and
// trap are read with the programs that run others (program_words.h); every other
// builtin has a row here, and a row's letters are all of its options: any other letter
// is refused.
//
// Bash's option reader takes the words after the builtin while they begin with "-" (or
// "+", where the builtin has + options) and are more than that sign: a word of letters
// is a cluster; a letter that takes a value takes the rest of its word, or the next word
// whole when it ends the word (so in `-dt X` the value of -d is "t" and X is no option's
// value); "--" ends the options and is dropped; "-" alone and the first other word end
// them and are the builtin's own words.
#pragma once

#include <cstdint>
#include <string_view>

namespace tool::shell {

// How the builtin reads its words.
enum class BuiltinReading : std::uint8_t {
  options,  // bash's option reader, then its own words
  words,    // no option reader: every word is text it prints, compares or counts
  set,      // set's own reader: letters, -o NAME, then the positional parameters
  test,     // an expression, read as test reads it
  refused,  // never run here
};

// What the words after its options are to the builtin.
enum class BuiltinWords : std::uint8_t {
  text,           // text it prints, looks up or waits for
  names,          // variables it sets
  declarations,   // NAME or NAME=value: variables it declares, sets or shows
  getopts,        // an option string, the variable it sets, then the words it reads
  shell_options,  // shopt's option names
  none,           // it takes none here
};

struct BuiltinGrammar {
  std::string_view name;
  BuiltinReading reading = BuiltinReading::options;
  std::string_view flags;   // letters that take no value
  std::string_view valued;  // letters that take a value, attached or as the next word
  std::string_view named;   // of those, the ones whose value is a variable it sets
  std::string_view denied;  // letters refused, for `why`
  bool plus = false;        // + options as well (declare and kin)
  BuiltinWords words = BuiltinWords::text;
  // A word computed when the line runs may stand where options are read: no option
  // of the builtin can do harm, so whatever the word becomes is admitted (`why` says
  // why).
  bool computed_harmless = false;
  // Its values beginning with "(" are compound assignments the shell evaluates, with
  // the array letters (a, A) or always (declare, typeset, local: the variable may be an
  // array already).
  bool compound_always = false;
  // Why the builtin, its `denied` letters or its words (`none`) are refused; for the
  // rest, why its words are read as they are.
  std::string_view why;
};

// The row of the builtin `name`, whose short_name_key is `key`; null when `name` is no
// builtin of the table.
const BuiltinGrammar* find_builtin_grammar(std::string_view name, std::uint64_t key);

}  // namespace tool::shell
