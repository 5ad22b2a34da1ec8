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
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/inline_vector.h"

namespace tool::shell {

// The views in these records refer to the line that was split or to texts its
// CommandLine keeps.
struct ShellWord {
  std::string_view value;  // after quote removal; expansions kept as written
  bool expanded = false;   // holds $…, `…` or a substitution outside single quotes
  bool pattern = false;    // holds an unquoted * ? [ { or } (globbing, brace expansion)
  bool quoted = false;     // any quoting or escaping took place
  bool ansi_c = false;     // holds $'…', whose escapes `value` keeps as written
};

// A command's words: the first few inline, the rest, for a long command, in the heap.
// Commands seldom have more than a few words, and the gate splits every line.
class ShellWords {
 public:
  static constexpr std::size_t kInline = 6;

  ShellWords() noexcept {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const ShellWord* begin() const { return size_ <= kInline ? inline_ : heap_.data(); }
  const ShellWord* end() const { return begin() + size_; }
  const ShellWord& operator[](std::size_t at) const { return begin()[at]; }
  const ShellWord& front() const { return *begin(); }

  void push_back(const ShellWord& word) {
    if (size_ < kInline) {
      std::construct_at(inline_ + size_++, word);
      return;
    }
    if (size_ == kInline) heap_.assign(inline_, inline_ + kInline);
    heap_.push_back(word);
    ++size_;
  }
  void clear() {
    size_ = 0;
    heap_.clear();
  }

 private:
  // Left as it is until a word is written: a command is made for every piece of every
  // line, and most of these places are never used. Copied as bytes by the defaults.
  union {
    ShellWord inline_[kInline];
  };
  std::vector<ShellWord> heap_;  // every word, once there are more than kInline
  std::size_t size_ = 0;
};

struct SimpleCommand {
  // Each member from its initializer, without the whole record zeroed first, which a
  // command made with emplace_back() would otherwise be.
  SimpleCommand() noexcept {}

  // The command as written, trimmed, blanks collapsed, with each substitution's body
  // masked ("$(…)"): rules match what this command runs, not what it runs inside.
  std::string_view text;
  // Assignments and the program with its arguments; redirections left out.
  ShellWords words;
  // The words from the program on: assignments and wrappers (env, nohup, nice, timeout,
  // exec, command, xargs, …) skipped, so `FOO=1 env sudo x` is seen as sudo.
  std::size_t program = 0;  // index into words; == words.size() when there is none
  std::string_view program_name;  // the program's base name (after its last "/")
  bool has_redirection = false;
  bool has_substitution = false;
  bool has_quoting = false;  // some word was quoted or escaped
  // `text` is a stretch of the line itself (single blanks, nothing masked): any rule
  // found in it is found in the line.
  bool verbatim = false;
};

// Most lines hold a few commands.
using SimpleCommands = InlineVector<SimpleCommand, 4>;

// A redirection that opens a file by name; descriptor copies (N>&M, >&-), here-strings
// and process substitutions open none.
struct FileRedirection {
  bool writes = false;  // > >> >| &> &>> <> and >& to a name; else < and <& to a name
  ShellWord target;
  std::string_view written;  // the target as written: an unquoted ~ expands, a quoted one does not
};

// Moved, never copied: its views may refer to its own texts.
struct CommandLine {
  // Each member from its own initializer: the commands' room is left as it is until used.
  CommandLine() noexcept {}
  CommandLine(CommandLine&&) noexcept = default;
  CommandLine& operator=(CommandLine&&) noexcept = default;
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  SimpleCommands commands;
  // Those of every command, compound command and substitution of the line.
  std::vector<FileRedirection> redirections;
  // The words and texts that are not stretches of the line as written (quotes removed,
  // bodies masked, backquoted bodies, scripts given to eval); a list, so they never move.
  std::forward_list<std::string> texts;
};

struct SplitError {
  std::string message;
};

inline constexpr std::size_t kMaxCommandLineBytes = 100'000;

// Every simple command of `line`, outer ones before the substitutions they hold, and
// every file the line redirects from or to. The result refers to `line`, which must
// outlive it.
std::expected<CommandLine, SplitError> split_command_line(std::string_view line);

}  // namespace tool::shell
