#include "cli/shell/exec_gate/line_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/shell/exec_gate/builtin_effects.h"
#include "cli/shell/exec_gate/plain_run_ends.h"
#include "cli/shell/exec_gate/program_words.h"
#include "cli/shell/exec_gate/short_name.h"
#include "cli/shell/exec_gate/sixteen_bytes.h"

namespace tool::shell {

namespace {

// Compound commands, substitutions and scripts inside each other; deeper lines are
// refused, so reading one never runs out of stack.
constexpr int kMaxDepth = 16;

// The classes of each byte, looked up once per character.
enum CharClass : std::uint16_t {
  kBlank = 1,
  kMeta = 2,           // ends a word
  kWordSpecial = 4,    // quoting, an expansion, a pattern or history outside quotes
  kQuotedSpecial = 8,  // ends a run of plain text inside double quotes
  kNameStart = 16,
  kNameChar = 32,
  kDigit = 64,
  kCommentStart = 128,
  kSkipStart = 256,  // where a run of blanks and line continuations may begin
};

constexpr std::array<std::uint16_t, 256> kCharClasses = [] {
  std::array<std::uint16_t, 256> classes{};
  const auto mark = [&](std::string_view chars, std::uint16_t cls) {
    for (const char c : chars) classes[static_cast<unsigned char>(c)] |= cls;
  };
  mark(" \t", kBlank);
  mark(" \t\n;&|<>()", kMeta);
  mark("\\'\"$`*?[]{}!", kWordSpecial);
  mark("\"\\$`!", kQuotedSpecial);
  mark("#", kCommentStart);
  mark(" \t\\", kSkipStart);
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (letter) classes[static_cast<std::size_t>(c)] |= kNameStart | kNameChar;
    if (digit) classes[static_cast<std::size_t>(c)] |= kNameChar | kDigit;
  }
  return classes;
}();

constexpr bool plain_run_ends_cover_the_classes() {
  for (int c = 0; c < 256; ++c) {
    const bool ends = (kCharClasses[static_cast<std::size_t>(c)] & (kMeta | kWordSpecial)) != 0;
    if (ends && !may_end_plain_run(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
static_assert(plain_run_ends_cover_the_classes(), "a byte that ends a plain run is not in the map of where runs end");

bool has_class(char c, std::uint16_t wanted) { return (kCharClasses[static_cast<unsigned char>(c)] & wanted) != 0; }
bool is_blank(char c) { return has_class(c, kBlank); }
bool is_meta(char c) { return has_class(c, kMeta); }
bool is_digit(char c) { return has_class(c, kDigit); }

using Result = std::expected<void, ReadError>;

// The words bash reserves where a command begins.
enum class Reserved : std::uint8_t {
  none,
  if_,
  then_,
  elif_,
  else_,
  fi_,
  do_,
  done_,
  while_,
  until_,
  for_,
  in_,
  open_brace,
  close_brace,
  bang,
  time_,
  case_,
  esac_,
  select_,
  function_,
  coproc_,
  open_brackets,
  close_brackets,
};

constexpr std::uint32_t bit(Reserved word) { return std::uint32_t{1} << static_cast<unsigned>(word); }

// Their texts, in the order of Reserved past none.
constexpr std::array<std::string_view, 22> kReservedWords{
    "if", "then", "elif", "else", "fi",     "do",       "done",   "while", "until", "for", "in",
    "{",  "}",    "!",    "time", "case",   "esac",     "select", "function", "coproc", "[[", "]]"};
constexpr ShortNames kReservedNames(kReservedWords);
static_assert(kReservedNames.valid(), "a reserved word is longer than a key holds");

// The bytes the reserved words begin with: a run that begins with another is none of
// them, and most commands' first words do.
constexpr std::array<bool, 256> kReservedStarts = [] {
  std::array<bool, 256> starts{};
  for (const std::string_view word : kReservedWords) starts[static_cast<unsigned char>(word[0])] = true;
  return starts;
}();

Reserved reserved_word(std::string_view word) {
  const std::size_t at = kReservedNames.find(word);
  return at < kReservedWords.size() ? static_cast<Reserved>(at + 1) : Reserved::none;
}

// `word` is the reserved word `reserved`, which is not none.
bool is_reserved(std::string_view word, Reserved reserved) {
  return short_name_key(word) == short_name_key(kReservedWords[static_cast<std::size_t>(reserved) - 1]);
}

// A word read from the source at `start`: its value, made of the stretches of the
// source that remain after quote removal, and its text as written, the source with
// substitution bodies masked and line continuations left out. Each is a view of the
// source while it is one stretch of it, and a copy only once it is not.
class WordText {
 public:
  WordText(std::string_view source, std::size_t start) : source_(source), start_(start), written_to_(start) {}

  // The source from `from` to `to` belongs to the value.
  void add_to_value(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (!value_copied_) {
      if (value_from_ == std::string_view::npos) {
        value_from_ = from;
        value_to_ = to;
        return;
      }
      if (from == value_to_) {
        value_to_ = to;
        return;
      }
      value_copied_ = true;
      value_copy_.assign(source_.data() + value_from_, value_to_ - value_from_);
    }
    value_copy_.append(source_.data() + from, to - from);
  }
  bool value_copied() const { return value_copied_; }
  // Valid while this lives, or, when not copied, while the source does.
  std::string_view value() const {
    if (value_copied_) return value_copy_;
    if (value_from_ == std::string_view::npos) return {};
    return {source_.data() + value_from_, value_to_ - value_from_};
  }
  std::string take_value() { return std::move(value_copy_); }

  // The source from `from` to `to` is written as `replacement`.
  void mask(std::size_t from, std::size_t to, std::string_view replacement) {
    written_copy_.append(source_.data() + written_to_, from - written_to_);
    written_copy_ += replacement;
    written_to_ = to;
    written_copied_ = true;
  }
  bool written_copied() const { return written_copied_; }
  // The written text up to `end` of the source; valid while this lives, or, when not
  // copied, while the source does.
  std::string_view written_up_to(std::size_t end) {
    if (!written_copied_) return {source_.data() + start_, end - start_};
    written_copy_.append(source_.data() + written_to_, end - written_to_);
    written_to_ = end;
    return written_copy_;
  }
  std::string take_written() { return std::move(written_copy_); }

 private:
  std::string_view source_;
  std::size_t start_;
  std::size_t value_from_ = std::string_view::npos;
  std::size_t value_to_ = 0;
  std::string value_copy_;
  bool value_copied_ = false;
  std::size_t written_to_;
  std::string written_copy_;
  bool written_copied_ = false;
};

class Reader {
 public:
  // `in_line`: the text is the line itself (not a script given to a shell or eval);
  // `run_ends` is the text's. The result's views refer to `text` and to the line's texts,
  // which must outlive them.
  Reader(std::string_view text, const PlainRunEnds& run_ends, int depth, CommandLine& line, bool in_line)
      : s_(text), run_ends_(run_ends), depth_(depth), in_line_(in_line), line_(line) {}

  // The whole text: a list of commands up to its end.
  Result read() {
    if (depth_ > kMaxDepth) return too_deep();
    if (auto r = list(0, /*must_hold=*/false); !r) return r;
    if (!at_end()) return unexpected_here();
    return {};
  }

  // Lists, pipelines, compound commands, negations, substitutions and scripts seen.
  std::size_t constructs() const { return constructs_; }
  // Commands that the commands read launch (a wrapper's, find -exec's, …).
  std::size_t launched() const { return launched_; }

 private:
  // The command being read. Its place in the line's commands is taken at its start, so
  // that it stands before the commands of its substitutions, and its words go there
  // as they are read (by its index: a substitution's commands may move it). Its text is
  // kept as a stretch of the source while it stands there as written (single blanks
  // between its words), and copied only once it does not.
  struct Builder {
    std::size_t index = 0;
    std::size_t assignments = 0;
    bool program_seen = false;
    bool has_redirection = false;
    std::uint8_t word_flags = 0;  // those of its words and redirection targets together
    bool as_written = true;
    std::size_t written_from = std::string_view::npos;
    std::size_t written_to = kNoStretch;
    std::string text;  // the copy, once it does not stand as written
  };
  // The end of a stretch there is none of to extend (none yet, or the text is a copy):
  // one past it is no place in a text, nor npos.
  static constexpr std::size_t kNoStretch = std::string_view::npos - 2;

  static std::unexpected<ReadError> too_deep() { return not_understood("commands nested too deeply"); }

  std::unexpected<ReadError> unexpected_here() const {
    std::size_t end = i_ + 1;
    while (end < s_.size() && end - i_ < 20 && !is_meta(s_[end])) ++end;
    if (at_end()) return not_understood("a line that ends too early");
    return not_understood(fmt::format("\"{}\" here", view(i_, std::min(end, s_.size()))));
  }

  bool at_end() const { return i_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  std::string_view view(std::size_t from, std::size_t to) const { return {s_.data() + from, to - from}; }

  // A text of the line's own, kept as long as the line's views.
  std::string_view keep(std::string text) {
    line_.texts.push_front(std::move(text));
    return line_.texts.front();
  }

  // Blanks and line continuations.
  void skip_blanks() {
    // Most calls stand at a word already: only those at a blank or a backslash loop.
    if (i_ < s_.size() && !has_class(s_[i_], kSkipStart)) return;
    skip_blank_run();
  }

  void skip_blank_run() {
    while (!at_end()) {
      if (is_blank(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '\\' && peek(1) == '\n') {
        i_ += 2;
      } else {
        return;
      }
    }
  }

  // A comment runs to the end of its line; a backslash there continues nothing.
  void skip_comment() {
    const auto end = s_.find('\n', i_);
    i_ = end == std::string_view::npos ? s_.size() : end;
  }

  // Blanks, comments and line feeds, where a list may hold them.
  void skip_line_breaks() {
    while (true) {
      skip_blanks();
      if (peek() == '#') {
        skip_comment();
      } else if (peek() == '\n') {
        ++i_;
      } else {
        return;
      }
    }
  }

  // The unquoted run of characters at i_ up to the next metacharacter.
  std::string_view run_at() const {
    std::size_t end = i_;
    while (end < s_.size() && !is_meta(s_[end])) ++end;
    return view(i_, end);
  }

  // The reserved word at i_, where a command begins.
  Reserved reserved_at() const {
    if (!kReservedStarts[static_cast<unsigned char>(peek())]) return Reserved::none;
    return reserved_word(run_at());
  }

  static Reserved reserved_word_of(std::string_view word) {
    if (word.empty() || !kReservedStarts[static_cast<unsigned char>(word.front())]) return Reserved::none;
    return reserved_word(word);
  }

  bool take_reserved(Reserved word) {
    const std::string_view run = run_at();
    if (!is_reserved(run, word)) return false;
    i_ += run.size();
    return true;
  }

  Result expect(Reserved word, std::string_view missing) {
    if (!take_reserved(word)) return not_understood(missing);
    return {};
  }

  // A list inside a compound command or a substitution, one level deeper.
  Result nested_list(std::uint32_t stops, bool must_hold) {
    if (++depth_ > kMaxDepth) return too_deep();
    auto done = list(stops, must_hold);
    --depth_;
    return done;
  }

  // And-or lists separated by ; & and line feeds. It ends at the end of the text, before
  // a ")" (for the caller to judge) or before one of the reserved words `stops` where a
  // command would begin.
  Result list(std::uint32_t stops, bool must_hold) {
    bool any = false;
    while (true) {
      skip_line_breaks();
      if (at_end() || peek() == ')') break;
      if (stops != 0 && (stops & bit(reserved_at())) != 0) break;
      if (auto r = and_or(); !r) return r;
      any = true;
      skip_blanks();
      if (peek() == '#') skip_comment();
      if (at_end()) break;
      const char after = s_[i_];
      if (after == ';' && (peek(1) == ';' || peek(1) == '&')) return not_understood("case clauses (;; and ;&)");
      if (after == ';' || after == '&') {
        ++i_;
        ++constructs_;
      } else if (after == '\n') {
        ++i_;
      } else if (after != ')') {
        return unexpected_here();
      }
    }
    if (must_hold && !any) return not_understood("an empty list of commands");
    return {};
  }

  Result and_or() {
    if (auto r = pipeline(); !r) return r;
    while (true) {
      skip_blanks();
      const bool both = peek() == '&' && peek(1) == '&';
      const bool either = peek() == '|' && peek(1) == '|';
      if (!both && !either) return {};
      i_ += 2;
      ++constructs_;
      skip_line_breaks();
      if (auto r = pipeline(); !r) return r;
    }
  }

  // `!` and `time [-p] [--]` may stand before a pipeline; they run nothing themselves.
  Result pipeline() {
    while (true) {
      skip_blanks();
      if (peek() == '!' && take_reserved(Reserved::bang)) {
        ++constructs_;
        continue;
      }
      if (peek() != 't' || !take_reserved(Reserved::time_)) break;
      ++constructs_;
      skip_blanks();
      if (run_at() == "-p") i_ += 2;
      skip_blanks();
      if (run_at() == "--") i_ += 2;
    }
    if (auto r = command(); !r) return r;
    while (true) {
      skip_blanks();
      if (peek() != '|' || peek(1) == '|') return {};
      if (peek(1) == '&') return not_understood("|& (a pipe of both output streams)");
      ++i_;
      ++constructs_;
      skip_line_breaks();
      if (auto r = command(); !r) return r;
    }
  }

  Result command() {
    skip_blanks();
    if (at_end()) return not_understood("a line that ends where a command should follow");
    if (peek() == '(') {
      if (peek(1) == '(') return not_understood("arithmetic commands ((…))");
      ++i_;
      ++constructs_;
      if (auto r = nested_list(0, /*must_hold=*/true); !r) return r;
      if (peek() != ')') return not_understood("a ( without its )");
      ++i_;
      return compound_redirections();
    }
    switch (reserved_at()) {
      case Reserved::none:
      case Reserved::time_:  // past a pipeline's start it is the program of that name
        return simple_command();
      case Reserved::open_brace: return group();
      case Reserved::if_: return if_clause();
      case Reserved::while_:
      case Reserved::until_: return while_loop();
      case Reserved::for_: return for_loop();
      case Reserved::case_: return not_understood("case");
      case Reserved::select_: return not_understood("select");
      case Reserved::function_: return not_understood("function definitions");
      case Reserved::coproc_: return not_understood("coprocesses (coproc)");
      case Reserved::open_brackets: return not_understood("[[ … ]]");
      default: return unexpected_here();
    }
  }

  Result group() {
    i_ += 1;
    ++constructs_;
    if (auto r = nested_list(bit(Reserved::close_brace), true); !r) return r;
    if (auto r = expect(Reserved::close_brace, "a { without its }"); !r) return r;
    return compound_redirections();
  }

  Result if_clause() {
    take_reserved(Reserved::if_);
    ++constructs_;
    constexpr std::uint32_t kBranchEnds = bit(Reserved::elif_) | bit(Reserved::else_) | bit(Reserved::fi_);
    if (auto r = nested_list(bit(Reserved::then_), true); !r) return r;
    if (auto r = expect(Reserved::then_, "an if without then"); !r) return r;
    if (auto r = nested_list(kBranchEnds, true); !r) return r;
    while (take_reserved(Reserved::elif_)) {
      if (auto r = nested_list(bit(Reserved::then_), true); !r) return r;
      if (auto r = expect(Reserved::then_, "an elif without then"); !r) return r;
      if (auto r = nested_list(kBranchEnds, true); !r) return r;
    }
    if (take_reserved(Reserved::else_)) {
      if (auto r = nested_list(bit(Reserved::fi_), true); !r) return r;
    }
    if (auto r = expect(Reserved::fi_, "an if without fi"); !r) return r;
    return compound_redirections();
  }

  Result while_loop() {
    i_ += 5;  // while, until
    ++constructs_;
    if (auto r = nested_list(bit(Reserved::do_), true); !r) return r;
    return loop_body();
  }

  Result loop_body() {
    if (auto r = expect(Reserved::do_, "a loop without do"); !r) return r;
    if (auto r = nested_list(bit(Reserved::done_), true); !r) return r;
    if (auto r = expect(Reserved::done_, "a loop without done"); !r) return r;
    return compound_redirections();
  }

  // `for NAME [in WORDS…] ; do`: the variable and the words run nothing and admit
  // nothing, but substitutions in the words run before the loop.
  Result for_loop() {
    i_ += 3;
    ++constructs_;
    skip_blanks();
    if (peek() == '(' && peek(1) == '(') return not_understood("arithmetic for loops");
    const std::string_view name = run_at();
    if (!is_shell_name(name)) return not_understood("a for loop without a variable name");
    if (auto checked = check_assigned_name(name); !checked) return checked;
    i_ += name.size();
    skip_line_breaks();
    if (peek() == ';') {
      ++i_;
      skip_line_breaks();
    } else if (take_reserved(Reserved::in_)) {
      while (true) {
        skip_blanks();
        if (peek() == '#') skip_comment();
        if (at_end()) return not_understood("a loop without do");
        if (peek() == ';' || peek() == '\n') {
          ++i_;
          break;
        }
        if (is_meta(peek())) return unexpected_here();
        ShellWord listed;
        if (auto r = read_word(listed); !r) return r;
      }
      skip_line_breaks();
    }
    if (reserved_at() == Reserved::open_brace) return not_understood("a for loop's body in braces (write do … done)");
    return loop_body();
  }

  // After } ) fi done: only redirections of the compound command, which is no simple one.
  Result compound_redirections() {
    while (true) {
      skip_blanks();
      if (at_end()) return {};
      const char c = s_[i_];
      const std::size_t start = i_;
      if (const std::size_t end = descriptor_end(); end != std::string_view::npos) {
        if (end - start > 1) return not_understood("redirections of descriptors above 9");
        i_ = end;
      } else if (!starts_redirection()) {
        if (is_meta(c) || c == '#') return {};
        return not_understood("a word after the end of a compound command");
      }
      if (auto r = redirection(nullptr, start); !r) return r;
    }
  }

  bool starts_redirection() const { return peek() == '<' || peek() == '>' || (peek() == '&' && peek(1) == '>'); }

  // Where the digits at i_ end when a redirection operator follows them at once (the
  // descriptor the redirection is for), else npos.
  std::size_t descriptor_end() const {
    std::size_t end = i_;
    while (end < s_.size() && is_digit(s_[end])) ++end;
    if (end == i_ || end == s_.size() || (s_[end] != '<' && s_[end] != '>')) return std::string_view::npos;
    return end;
  }

  // NAME=value or NAME+=value, the name unquoted.
  static bool is_assignment(const ShellWord& word) {
    const std::string_view written = word.written;
    if (written.empty() || !has_class(written[0], kNameStart)) return false;
    std::size_t at = 1;
    while (at < written.size() && has_class(written[at], kNameChar)) ++at;
    if (at < written.size() && written[at] == '+') ++at;
    return at < written.size() && written[at] == '=';
  }

  // The command's first word as the run command() looked for a reserved word in.
  bool seen_as_run(const Builder& b, const ShellWord& word, std::size_t start) const {
    return line_.commands[b.index].words.empty() && !b.has_redirection && word.written.data() == s_.data() + start &&
           word.written.size() == i_ - start;
  }

  static std::string_view assigned_name(const ShellWord& word) {
    std::string_view name = word.written.substr(0, word.written.find('='));
    if (name.ends_with('+')) name.remove_suffix(1);
    return name;
  }

  Result simple_command() {
    Builder b;
    b.index = line_.commands.size();
    line_.commands.emplace_back();
    while (true) {
      skip_blanks();
      if (at_end()) break;
      const char c = s_[i_];
      const std::size_t start = i_;
      // Most words begin with a byte that starts no comment, operator or descriptor.
      if (has_class(c, kMeta | kDigit | kCommentStart)) {
        if (c == '#') {
          skip_comment();
          break;
        }
        if (starts_redirection()) {
          if (auto r = redirection(&b, start); !r) return r;
          continue;
        }
        if (c == '(') return not_understood("a ( after a word (function definitions, arrays)");
        if (is_meta(c)) break;
        if (const std::size_t end = descriptor_end(); end != std::string_view::npos) {
          if (end - start > 1) return not_understood("redirections of descriptors above 9");
          i_ = end;
          if (auto r = redirection(&b, start); !r) return r;
          continue;
        }
      }
      ShellWord word;
      if (auto r = read_word(word); !r) return r;
      // An unquoted {NAME} reads as a brace pattern: most words need no more look.
      if (word.has(kPattern) && word.written.size() > 2 && word.written.front() == '{' && word.written.back() == '}' &&
          starts_redirection() && is_shell_name(word.written.substr(1, word.written.size() - 2))) {
        return not_understood("redirections of a descriptor named by a variable ({NAME}>)");
      }
      if (!b.program_seen) {
        if (is_assignment(word)) {
          if (auto checked = check_assigned_name(assigned_name(word)); !checked) return checked;
          ++b.assignments;
        } else if (word.flags == 0 && reserved_word_of(word.value) != Reserved::none && word.value != "time" &&
                   !seen_as_run(b, word, start)) {
          return not_understood(fmt::format("\"{}\" here", word.value));
        } else {
          b.program_seen = true;
        }
      }
      b.word_flags |= word.flags;
      append_text(b, word.written, word.written.data() == s_.data() + start ? start : std::string_view::npos);
      line_.commands[b.index].words.emplace_back(word);
    }
    if (line_.commands[b.index].words.empty() && !b.has_redirection) {
      return at_end() ? not_understood("a line that ends where a command should follow") : unexpected_here();
    }
    return finish(b);
  }

  // Fills the command's place; the commands of a script it hands to a shell and those it
  // launches follow it.
  Result finish(Builder& b) {
    auto program = find_program(line_.commands[b.index].words, b.assignments);
    if (!program) return std::unexpected(std::move(program.error()));
    SimpleCommand& command = line_.commands[b.index];
    command.text = b.as_written ? view(b.written_from, b.written_to) : keep(std::move(b.text));
    command.verbatim = in_line_ && b.as_written;
    command.assignments = b.assignments;
    command.has_redirection = b.has_redirection;
    command.has_substitution = (b.word_flags & kSubstituted) != 0;
    command.has_quoting = (b.word_flags & kQuoted) != 0;
    return run_program(b.index, *program, depth_);
  }

  // The script the command at `index` hands to a shell, and the commands it launches.
  Result run_program(std::size_t index, const ProgramWords& program, int depth) {
    SimpleCommand& command = line_.commands[index];
    command.program = program.index;
    command.program_name = program.name;
    command.program_key = program.name_key;
    if (program.script_to > program.script_from) {
      ++constructs_;
      if (auto r = read_script(joined_words(command.words, program.script_from, program.script_to), depth + 1); !r) {
        return r;
      }
    }
    for (const Launch& launch : program.launched) {
      if (depth + 1 > kMaxDepth) return too_deep();
      if (launch.kind == Launch::script_words || launch.kind == Launch::script_text) {
        ++constructs_;
        const std::string_view script = launch.kind == Launch::script_text
                                            ? launch.text
                                            : joined_words(line_.commands[index].words, launch.from, launch.to);
        if (auto r = read_script(script, depth + 1); !r) return r;
        continue;
      }
      if (auto r = add_launched(index, launch, depth + 1); !r) return r;
    }
    return {};
  }

  // A script the line hands to a shell, eval or trap, read as commands of the line.
  Result read_script(std::string_view script, int depth) {
    const PlainRunEnds run_ends(script);
    return Reader(script, run_ends, depth, line_, /*in_line=*/false).read();
  }

  // The words [from, to) joined by blanks: a view of the one word, or a kept text.
  std::string_view joined_words(const ShellWords& words, std::size_t from, std::size_t to) {
    if (to == from + 1) return words[from].value;
    std::string joined;
    for (std::size_t at = from; at < to; ++at) {
      if (!joined.empty()) joined += ' ';
      joined += words[at].value;
    }
    return keep(std::move(joined));
  }

  // A command the command at `launcher` launches, as a simple command of the line.
  Result add_launched(std::size_t launcher, const Launch& launch, int depth) {
    if (launch.kind != Launch::program_text && launch.to <= launch.from) return {};
    ShellWords words;
    bool as_written = line_.commands[launcher].verbatim;
    if (launch.kind == Launch::program_text) {
      words.push_back({launch.text, launch.text, 0});
      as_written = false;
    } else {
      const ShellWords& outer = line_.commands[launcher].words;
      for (std::size_t at = launch.from; at < launch.to; ++at) {
        words.push_back(ShellWord(outer[at]));
        const std::string_view last = words[at - launch.from].written;
        if (at > launch.from) {
          const std::string_view before = words[at - launch.from - 1].written;
          as_written = as_written && last.data() == before.data() + before.size() + 1 && before.data()[before.size()] == ' ';
        }
      }
    }
    auto program = find_program(words, 0, launch.context);
    if (!program) return std::unexpected(std::move(program.error()));
    const std::size_t index = line_.commands.size();
    ++launched_;
    SimpleCommand& command = line_.commands.emplace_back();
    const std::string_view first = words.front().written;
    const std::string_view last = words[words.size() - 1].written;
    if (as_written) {
      command.text = std::string_view(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
      command.verbatim = true;
    } else {
      command.text = joined_written(words);
    }
    for (const ShellWord& word : words) {
      command.has_quoting = command.has_quoting || word.has(kQuoted);
      command.has_substitution = command.has_substitution || word.has(kSubstituted);
    }
    command.words = std::move(words);
    return run_program(index, *program, depth);
  }

  std::string_view joined_written(const ShellWords& words) {
    std::string joined;
    for (const ShellWord& word : words) {
      if (!joined.empty()) joined += ' ';
      joined += word.written;
    }
    return keep(std::move(joined));
  }

  // Adds a word or a redirection to the command's text, after a blank; `from` is where
  // the piece stands in the source as written, npos when it does not.
  void append_text(Builder& b, std::string_view piece, std::size_t from) {
    // Most pieces follow the last one after a single blank, without a call.
    if (from == b.written_to + 1 && s_[b.written_to] == ' ') {
      b.written_to = from + piece.size();
      return;
    }
    append_text_slowly(b, piece, from);
  }

  void append_text_slowly(Builder& b, std::string_view piece, std::size_t from) {
    if (b.as_written && from != std::string_view::npos && b.written_from == std::string_view::npos) {
      b.written_from = from;
      b.written_to = from + piece.size();
      return;
    }
    if (b.as_written) {
      b.as_written = false;
      if (b.written_from != std::string_view::npos) b.text.assign(view(b.written_from, b.written_to));
      b.written_to = kNoStretch;
    }
    if (!b.text.empty()) b.text += ' ';
    b.text += piece;
  }

  static bool is_descriptor(std::string_view word) {
    if (word.size() == 1 && word.front() == '-') return true;
    if (word.ends_with('-')) word.remove_suffix(1);  // N- moves the descriptor
    if (word.empty()) return false;
    for (const char c : word) {
      if (!is_digit(c)) return false;
    }
    return true;
  }

  // The operator at i_ (after its descriptor, from `from` on) and its target; in the
  // command's text the blanks between them are left out.
  Result redirection(Builder* b, std::size_t from) {
    bool opens_file = true;
    bool writes = true;
    if (peek() == '&') {
      i_ += 2;  // &>, &>>
      if (peek() == '>') ++i_;
    } else if (peek() == '<') {
      const char next = peek(1);
      if (next == '<') return not_understood(peek(2) == '<' ? "here-strings (<<<)" : "here-documents (<<)");
      if (next == '(') return not_understood("process substitution <(…)");
      if (next == '>') return not_understood("<> (a file opened to read and write)");
      writes = false;
      opens_file = next != '&';
      i_ += opens_file ? 1 : 2;
    } else {
      const char next = peek(1);
      if (next == '(') return not_understood("process substitution >(…)");
      opens_file = next != '&';
      i_ += next == '>' || next == '|' || next == '&' ? 2 : 1;
    }
    const std::size_t op_end = i_;
    skip_blanks();
    if (at_end() || peek() == '#' || is_meta(peek())) {
      if ((peek() == '<' || peek() == '>') && peek(1) == '(') return not_understood("process substitution");
      return not_understood("a redirection without a target");
    }
    const std::size_t target_from = i_;
    ShellWord target;
    if (auto r = read_word(target); !r) return r;
    if (!opens_file && (target.flags != 0 || !is_descriptor(target.value))) {
      return not_understood(">& and <& to anything but a descriptor or - (write &> to send both streams to a file)");
    }
    if (opens_file) line_.redirections.push_back({writes, target});
    if (b == nullptr) return {};
    b->has_redirection = true;
    b->word_flags |= target.flags;
    if (target_from == op_end && target.written.data() == s_.data() + target_from) {
      append_text(*b, view(from, i_), from);
    } else {
      append_text(*b, std::string(view(from, op_end)).append(target.written), std::string_view::npos);
    }
    return {};
  }

  // Where the run of plain characters (no metacharacter, quoting, expansion or pattern)
  // from `from` ends: the map's next mark that is one of them, or the end of the text.
  std::size_t plain_run_end(std::size_t from) const {
    std::size_t end = run_ends_.next(from);
    while (end < s_.size() && !has_class(s_[end], kMeta | kWordSpecial)) end = run_ends_.next(end + 1);
    return end;
  }

  // One word at i_ into `out`, which starts empty. Inline: a word costs its scan and no call.
  [[gnu::always_inline]] Result read_word(ShellWord& out) {
    const std::size_t start = i_;
    // The usual word, plain characters alone, is a stretch of the source as it stands.
    const std::size_t end = plain_run_end(start);
    if (end == s_.size() || is_meta(s_[end])) {
      out.value = out.written = view(start, end);
      i_ = end;
      return {};
    }
    return read_quoted_or_special_word(out);
  }

  // The rest of read_word, apart so that the usual word costs no more than its scan.
  [[gnu::noinline]] Result read_quoted_or_special_word(ShellWord& out) {
    WordText text(s_, i_);
    bool open_bracket = false;  // an unquoted [ that a ] would close into a pattern
    bool open_brace = false;    // an unquoted { that a } would close into a brace expansion
    while (!at_end()) {
      const char c = s_[i_];
      if (is_meta(c)) break;
      if (!has_class(c, kWordSpecial)) {
        const std::size_t from = i_;
        i_ = plain_run_end(i_);
        text.add_to_value(from, i_);
        continue;
      }
      switch (c) {
        case '\\':
          if (peek(1) == '\n') {
            text.mask(i_, i_ + 2, "");
            i_ += 2;
            continue;
          }
          if (i_ + 1 >= s_.size()) return not_understood("a lone backslash at the end of the line");
          out.flags |= kQuoted;
          text.add_to_value(i_ + 1, i_ + 2);
          i_ += 2;
          continue;
        case '\'': {
          const auto close = s_.find('\'', i_ + 1);
          if (close == std::string_view::npos) return not_understood("a single quote that is not closed");
          out.flags |= kQuoted;
          text.add_to_value(i_ + 1, close);
          i_ = close + 1;
          continue;
        }
        case '"':
          if (auto r = double_quoted(out, text); !r) return r;
          continue;
        case '$':
          if (auto r = dollar(out, text, /*in_double_quotes=*/false); !r) return r;
          continue;
        case '`': return not_understood("backquotes (write $(…) instead)");
        case '!':
          if (!ends_word_or_equals(peek(1))) return not_understood("history expansion (!)");
          break;
        case '*':
        case '?': out.flags |= kPattern; break;
        case '[': open_bracket = true; break;
        case ']':
          if (open_bracket) out.flags |= kPattern;
          break;
        case '{': open_brace = true; break;
        case '}':
          if (open_brace) out.flags |= kPattern;
          break;
        default: break;
      }
      text.add_to_value(i_, i_ + 1);
      ++i_;
    }
    out.value = text.value_copied() ? keep(text.take_value()) : text.value();
    out.written = text.written_up_to(i_);
    if (text.written_copied()) out.written = keep(text.take_written());
    return {};
  }

  static bool ends_word_or_equals(char next) { return next == '\0' || is_meta(next) || next == '='; }

  Result double_quoted(ShellWord& out, WordText& text) {
    out.flags |= kQuoted;
    ++i_;
    while (!at_end()) {
      const char c = s_[i_];
      if (!has_class(c, kQuotedSpecial)) {
        const std::size_t from = i_;
        while (i_ < s_.size() && !has_class(s_[i_], kQuotedSpecial)) ++i_;
        text.add_to_value(from, i_);
        continue;
      }
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) break;
        const char next = s_[i_ + 1];
        if (next == '\n') {
          text.mask(i_, i_ + 2, "");
        } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
          text.add_to_value(i_ + 1, i_ + 2);
        } else {
          text.add_to_value(i_, i_ + 2);  // the backslash stays
        }
        i_ += 2;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, text, /*in_double_quotes=*/true); !r) return r;
        continue;
      }
      if (c == '`') return not_understood("backquotes (write $(…) instead)");
      // '!'
      if (!ends_word_or_equals(peek(1)) && peek(1) != '"') return not_understood("history expansion (!)");
      text.add_to_value(i_, i_ + 1);
      ++i_;
    }
    return not_understood("a double quote that is not closed");
  }

  Result dollar(ShellWord& out, WordText& text, bool in_double_quotes) {
    const char next = peek(1);
    std::size_t length = 1;  // a lone $ is itself
    if (next == '(') {
      if (peek(2) == '(') return not_understood("arithmetic $((…))");
      return substitution(out, text);
    }
    if (next == '{') return braced_parameter(out, text);
    if (next == '[') return not_understood("arithmetic $[…]");
    if (next == '\'' && !in_double_quotes) return not_understood("$'…' quoting");
    if (next == '"' && !in_double_quotes) return not_understood("$\"…\" quoting");
    if (has_class(next, kNameStart)) {
      while (has_class(peek(length), kNameChar)) ++length;
    } else if (is_digit(next) || std::string_view("?$!#*@-").find(next) != std::string_view::npos) {
      length = next == '\0' ? 1 : 2;
    }
    if (length > 1) out.flags |= kExpanded;
    text.add_to_value(i_, i_ + length);
    i_ += length;
    return {};
  }

  // ${NAME}, ${N} and the special parameters alone: every operator is outside the subset.
  Result braced_parameter(ShellWord& out, WordText& text) {
    std::size_t at = i_ + 2;
    if (at < s_.size() && has_class(s_[at], kNameStart)) {
      while (at < s_.size() && has_class(s_[at], kNameChar)) ++at;
    } else if (at < s_.size() && is_digit(s_[at])) {
      while (at < s_.size() && is_digit(s_[at])) ++at;
    } else if (at < s_.size() && std::string_view("?$!#*@-").find(s_[at]) != std::string_view::npos) {
      ++at;
    }
    if (at == i_ + 2 || at >= s_.size() || s_[at] != '}') {
      const char first = peek(2);
      if (first == '!') return not_understood("indirect expansion ${!…}");
      if (first == '#' && at > i_ + 2) return not_understood("the length of a parameter ${#…}");
      return not_understood("parameter expansion with an operator");
    }
    out.flags |= kExpanded;
    text.add_to_value(i_, at + 1);
    i_ = at + 1;
    return {};
  }

  // $(…), read with the same rules; its commands are judged like the line's own.
  Result substitution(ShellWord& out, WordText& text) {
    const std::size_t from = i_;
    i_ += 2;
    ++constructs_;
    if (auto r = nested_list(0, /*must_hold=*/false); !r) return r;
    if (peek() != ')') return not_understood("a $( without its )");
    ++i_;
    out.flags |= kExpanded | kSubstituted;
    text.mask(from, i_, "$(…)");
    return {};
  }

  std::string_view s_;
  const PlainRunEnds& run_ends_;
  std::size_t i_ = 0;
  int depth_;
  bool in_line_;
  std::size_t constructs_ = 0;
  std::size_t launched_ = 0;
  CommandLine& line_;  // its commands, redirections and texts are shared with the readers of scripts
};

// Eight bytes of which some is below 0x20, 0x7f or above (the usual line has none but
// its line feeds and tabs): those are looked at one by one.
bool holds_unusual_byte(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t below_space = (eight - 0x20 * kOnes) & ~eight;
  const std::uint64_t del = ((eight ^ (0x7f * kOnes)) - kOnes) & ~(eight ^ (0x7f * kOnes));
  return ((below_space | del | eight) & kHighs) != 0;
}

// The same test of sixteen bytes at once.
bool holds_unusual_byte_of_sixteen(const char* sixteen) {
  return mask_of(printable_ascii(load_sixteen(sixteen))) != 0xffff;
}

// Why the line's bytes are outside what the reader names; empty when they are not.
std::string odd_bytes(std::string_view line) {
  bool wide = false;
  // Groups of sixteen bytes, of eight in a shorter line.
  const std::size_t group = line.size() >= 16 ? 16 : 8;
  for (std::size_t at = 0; at < line.size();) {
    if (line.size() >= group) {
      // The last group ends the line: it may overlap bytes already looked at.
      const std::size_t from = std::min(at, line.size() - group);
      const char* bytes = line.data() + from;
      std::uint64_t eight = 0;
      if (group == 8) std::memcpy(&eight, bytes, 8);
      if (group == 16 ? !holds_unusual_byte_of_sixteen(bytes) : !holds_unusual_byte(eight)) {
        at = from + group;
        continue;
      }
    }
    for (const std::size_t end = std::min(at + group, line.size()); at < end; ++at) {
      const auto byte = static_cast<unsigned char>(line[at]);
      if (byte == 0) return "a NUL byte";
      if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
        return fmt::format("the control character 0x{:02x}", byte);
      }
      wide = wide || byte >= 0x80;
    }
  }
  if (wide && !base::utf8::is_valid(line)) return "text that is not UTF-8";
  return {};
}

}  // namespace

bool is_shell_name(std::string_view text) {
  if (text.empty() || !has_class(text[0], kNameStart)) return false;
  for (const char c : text) {
    if (!has_class(c, kNameChar)) return false;
  }
  return true;
}

std::unexpected<ReadError> read_refusal(std::string reason) { return std::unexpected(ReadError{std::move(reason)}); }

std::unexpected<ReadError> not_understood(std::string_view what) {
  return read_refusal(fmt::format("{}: {}", kNotUnderstood, what));
}

std::expected<CommandLine, ReadError> read_command_line(std::string_view line) {
  // Made where the caller receives it and returned by that one name: a line's first
  // commands stand in the record itself, and moving them would cost what was saved.
  std::expected<CommandLine, ReadError> read(std::in_place);
  if (line.size() > kMaxCommandLineBytes) {
    read = read_refusal(fmt::format("the command line is too long to check ({} bytes, at most {})", line.size(),
                                    kMaxCommandLineBytes));
    return read;
  }
  const PlainRunEnds run_ends(line);
  // Most lines are printable ASCII alone; only the others are looked at byte by byte.
  if (const auto odd = run_ends.holds_unusual_byte() ? odd_bytes(line) : std::string(); !odd.empty()) {
    read = not_understood(odd);
    return read;
  }
  Reader reader(line, run_ends, 0, *read, /*in_line=*/true);
  if (auto done = reader.read(); !done) {
    read = std::unexpected(std::move(done.error()));
  } else {
    read->lone_command = read->commands.size() == 1 + reader.launched() && reader.constructs() == 0;
  }
  return read;
}

}  // namespace tool::shell
