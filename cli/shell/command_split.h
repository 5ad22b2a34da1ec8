// Splits a shell command line into the simple commands a shell would run and the files
// it redirects, so the exec gate can judge each of them: lists and pipelines (; & && ||
// | |& newline), groups and subshells, the conditions and bodies of if, while, until and
// for (whose variable and word list run nothing), command and process substitutions
// ($(…), `…`, <(…), >(…)), including those inside double quotes, and the scripts given
// to sh -c and eval. Comments run nothing and are left out. Whatever the splitter cannot
// follow with certainty (here-documents, case, function definitions, indirect and
// arithmetic expansions that can run code, a program name computed at run time) is an
// error: the gate refuses what it cannot read.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

struct ShellWord {
  std::string value;      // after quote removal; expansions kept as written
  bool expanded = false;  // holds $…, `…` or a substitution outside single quotes
  bool pattern = false;   // holds an unquoted * ? [ { or } (globbing, brace expansion)
  bool quoted = false;    // any quoting or escaping took place
  bool ansi_c = false;    // holds $'…', whose escapes `value` keeps as written
};

struct SimpleCommand {
  // The command as written, trimmed, blanks collapsed, with each substitution's body
  // masked ("$(…)"): rules match what this command runs, not what it runs inside.
  std::string text;
  // Assignments and the program with its arguments; redirections left out.
  std::vector<ShellWord> words;
  // The words from the program on: assignments and wrappers (env, nohup, nice, timeout,
  // exec, command, xargs, …) skipped, so `FOO=1 env sudo x` is seen as sudo.
  std::size_t program = 0;  // index into words; == words.size() when there is none
  bool has_redirection = false;
  bool has_substitution = false;
  // `text` is a stretch of the line itself (single blanks, nothing masked): any rule
  // found in it is found in the line.
  bool verbatim = false;
};

// A redirection that opens a file by name; descriptor copies (N>&M, >&-), here-strings
// and process substitutions open none.
struct FileRedirection {
  bool writes = false;  // > >> >| &> &>> <> and >& to a name; else < and <& to a name
  ShellWord target;
  std::string written;  // the target as written: an unquoted ~ expands, a quoted one does not
};

struct CommandLine {
  std::vector<SimpleCommand> commands;
  // Those of every command, compound command and substitution of the line.
  std::vector<FileRedirection> redirections;
};

struct SplitError {
  std::string message;
};

inline constexpr std::size_t kMaxCommandLineBytes = 100'000;

// Every simple command of `line`, outer ones before the substitutions they hold, and
// every file the line redirects from or to.
std::expected<CommandLine, SplitError> split_command_line(std::string_view line);

}  // namespace tool::shell
