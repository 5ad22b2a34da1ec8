// The exec gate's reading of a command line: every simple command the shell will run,
// with its words as the shell sees them, and every file the line redirects from or to.
// The views in these records refer to the line that was read or to texts its
// CommandLine keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/exec_gate/inline_vector.h"

namespace tool::shell {

// What a word holds besides plain characters.
enum WordFlag : std::uint8_t {
  kQuoted = 1,       // quoted or escaped somewhere
  kExpanded = 2,     // $NAME, ${NAME} or $(…): its text is known only when the line runs
  kSubstituted = 4,  // $(…)
  kPattern = 8,      // an unquoted * ? [ { or }: globbing or brace expansion may make it other words
};

struct ShellWord {
  // Quotes removed; $NAME and ${NAME} kept as written, a $(…) left out.
  std::string_view value;
  // As written, with each $(…) body written "…" and line continuations left out.
  std::string_view written;
  std::uint8_t flags = 0;

  bool has(WordFlag flag) const { return (flags & flag) != 0; }
  // Its words are known only when the line runs.
  bool computed() const { return (flags & (kExpanded | kPattern)) != 0; }
};

// A command's words: the first few in place. Commands seldom have more, and the gate
// reads every line the agent sends.
using ShellWords = InlineVector<ShellWord, 6>;

struct SimpleCommand {
  // Each member from its initializer, without the whole record zeroed first.
  SimpleCommand() noexcept {}

  // Its words and redirections as written, one blank apart, each $(…) body written
  // "…": rules match what this command runs, not what runs inside it.
  std::string_view text;
  // Assignments, then the program and its arguments; redirections left out.
  ShellWords words;
  std::size_t assignments = 0;  // the leading NAME=value words
  // The program that runs, past the assignments (a wrapper such as env or timeout: the
  // command it runs is a command of the line of its own); == words.size() when there is
  // none.
  std::size_t program = 0;
  std::string_view program_name;  // its base name (after the last "/")
  std::uint64_t program_key = 0;  // short_name_key(program_name)
  bool has_redirection = false;
  bool has_substitution = false;
  bool has_quoting = false;  // some word was quoted or escaped
  // `text` is a stretch of the line itself (single blanks, nothing masked): any rule
  // found in it is found in the line.
  bool verbatim = false;
};

// Most lines hold a few commands.
using SimpleCommands = InlineVector<SimpleCommand, 4>;

// A redirection that opens a file by name; descriptor copies and closes (N>&M, >&-)
// open none.
struct FileRedirection {
  bool writes = false;  // > >> >| &> &>>; else <
  ShellWord target;     // `written` tells an unquoted ~ (expanded) from a quoted one
};

// Moved, never copied: its views may refer to its own texts.
struct CommandLine {
  // Each member from its own initializer: the commands' room is left as it is until used.
  CommandLine() noexcept {}
  CommandLine(CommandLine&&) noexcept = default;
  CommandLine& operator=(CommandLine&&) noexcept = default;
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // In the order they stand in the line, a command before those of its substitutions, of
  // the script it hands to a shell and those it launches (program_words.h).
  SimpleCommands commands;
  // Those of every command, compound command and substitution of the line.
  std::vector<FileRedirection> redirections;
  // The line is one simple command and nothing else: no list, pipeline, compound command
  // or negation around it, no substitution or script inside it (the commands it launches
  // follow it).
  bool lone_command = false;
  // The words and texts that are not stretches of the line as written; a list, so they
  // never move.
  std::forward_list<std::string> texts;
};

}  // namespace tool::shell
