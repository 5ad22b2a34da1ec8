// Which program a simple command runs, past its leading assignments; which of its words
// it reads as a script of shell commands (a POSIX shell's -c, eval and trap); and which
// commands it launches: the command a wrapper runs in its arguments (env, nohup,
// timeout, xargs, …) and those a known program's options name (launchers.h). Each
// launched command is judged as a simple command of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/inline_vector.h"
#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

// The text after the last "/". Inline, by hand: every command's program word asks, and
// most are a few bytes with no slash.
inline std::string_view base_name(std::string_view path) {
  const char* const begin = path.data();
  const char* const end = begin + path.size();
  const char* from = end;
  while (from != begin && from[-1] != '/') --from;
  return {from, static_cast<std::size_t>(end - from)};
}

// What the program that launches a command does to its words.
struct LaunchContext {
  // A text replaced in each word before it runs: find's {}, xargs -I's.
  std::string_view replace;
  // The replacement may be any text (xargs reads it), not a path that begins with one of
  // find's starting points.
  bool replaced_by_input = false;
  // xargs adds the words it reads after the command's own.
  bool appended = false;
};

// A command a program launches.
struct Launch {
  enum Kind : std::uint8_t {
    words,         // the words [from, to) of the launching command
    script_words,  // a shell script: the words [from, to) joined by blanks
    script_text,   // a shell script: `text`
    program_text,  // a program started without arguments (or with its own): `text`
  };
  Kind kind = words;
  std::size_t from = 0;
  std::size_t to = 0;
  std::string_view text;  // a view of one of the command's words
  LaunchContext context;
};

using Launches = InlineVector<Launch, 2>;

// The word holds the text its launcher replaces (find's {}, xargs -I's), so its text is
// known only when the command runs.
inline bool replaced(const ShellWord& word, std::string_view replace) {
  return !replace.empty() && word.value.find(replace) != std::string_view::npos;
}

struct ProgramWords {
  // Each member from its initializer: made as an aggregate, the whole record, the
  // launches' room with it, was zeroed first, and every command makes one.
  ProgramWords(std::size_t at, std::string_view base, std::uint64_t key = 0) noexcept
      : index(at), name(base), name_key(key) {}

  std::size_t index = 0;  // == words.size() when the command runs no program
  std::string_view name;  // its base name
  std::uint64_t name_key = 0;  // short_name_key(name): the sets of names it is looked up in share it
  // The words [script_from, script_to), joined by blanks, are commands the program runs
  // (none when the range is empty).
  std::size_t script_from = 0;
  std::size_t script_to = 0;
  Launches launched;
};

// Refuses a command whose program the gate cannot know before it runs (a program or
// wrapper word computed at run time, a variable that decides which program runs or what
// it loads, env -S, a script whose text is computed or that another kind of shell
// reads), a wrapper that clears the environment the git guard set (env -i, exec -c),
// the builtins of builtin_effects.h, the git words of git_options.h and the launchers'
// forms launchers.h cannot read. `context`: what the program launching this command
// does to its words.
std::expected<ProgramWords, ReadError> find_program(const ShellWords& words, std::size_t assignments,
                                                    const LaunchContext& context = {});

}  // namespace tool::shell
