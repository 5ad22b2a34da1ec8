#include "cli/shell/command_split.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "cli/shell/short_name.h"

namespace tool::shell {

namespace {

constexpr int kMaxDepth = 8;

// The classes of each byte, looked up once per character: the splitter runs on every
// command the agent asks for, and most of its time is spent walking plain characters.
enum CharClass : std::uint8_t { kBlank = 1, kMeta = 2, kSpecial = 4, kPattern = 8, kNameStart = 16, kNameChar = 32 };

constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const char c : std::string_view(" \t")) classes[static_cast<unsigned char>(c)] |= kBlank;
  // Characters that end a word.
  for (const char c : std::string_view(" \t\n;&|<>()")) classes[static_cast<unsigned char>(c)] |= kMeta;
  // Characters that start quoting or an expansion.
  for (const char c : std::string_view("\\'\"$`")) classes[static_cast<unsigned char>(c)] |= kSpecial;
  // Globbing and brace expansion.
  for (const char c : std::string_view("*?[{}")) classes[static_cast<unsigned char>(c)] |= kPattern;
  // Variable names.
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter) classes[static_cast<std::size_t>(c)] |= kNameStart | kNameChar;
    if (c >= '0' && c <= '9') classes[static_cast<std::size_t>(c)] |= kNameChar;
  }
  return classes;
}();

bool has_class(char c, std::uint8_t wanted) { return (kCharClasses[static_cast<unsigned char>(c)] & wanted) != 0; }

// The first character from `at` on with a class in `kWanted`, or `last`; four a step
// while four remain, so the loop's own test is paid once for every four characters.
template <std::uint8_t kWanted>
const char* find_class(const char* at, const char* last) {
  for (; last - at >= 4; at += 4) {
    if (has_class(at[0], kWanted)) return at;
    if (has_class(at[1], kWanted)) return at + 1;
    if (has_class(at[2], kWanted)) return at + 2;
    if (has_class(at[3], kWanted)) return at + 3;
  }
  for (; at != last; ++at) {
    if (has_class(*at, kWanted)) return at;
  }
  return last;
}
bool is_blank(char c) { return has_class(c, kBlank); }
bool is_meta(char c) { return has_class(c, kMeta); }
// Characters that neither end a word nor start quoting or an expansion.
bool is_plain(char c) { return !has_class(c, kMeta | kSpecial); }
bool is_pattern_char(char c) { return has_class(c, kPattern); }
bool starts_shell_name(char c) { return has_class(c, kNameStart); }
bool continues_shell_name(char c) { return has_class(c, kNameChar); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tested in place: through a function pointer each character would cost a call.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); });
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [word](std::string_view name) { return word == name; });
}

// What a plain word at the start of a command means to the shell, by its short_name_key.
enum class Keyword : std::uint8_t { kNone, kOpens, kCloses, kFor, kUnsupported };

Keyword keyword(std::uint64_t word_key) {
  switch (word_key) {
    case short_name_key("if"):
    case short_name_key("then"):
    case short_name_key("elif"):
    case short_name_key("else"):
    case short_name_key("do"):
    case short_name_key("while"):
    case short_name_key("until"):
    case short_name_key("!"):
    case short_name_key("{"):
      return Keyword::kOpens;
    case short_name_key("}"):
    case short_name_key("fi"):
    case short_name_key("done"):
      return Keyword::kCloses;
    case short_name_key("for"):
      return Keyword::kFor;
    case short_name_key("case"):
    case short_name_key("select"):
    case short_name_key("function"):
    case short_name_key("coproc"):
    case short_name_key("[["):
    case short_name_key("esac"):
      return Keyword::kUnsupported;
    default:
      return Keyword::kNone;
  }
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that run the command in their arguments, with the options that take a value
// and the number of their own positional words before that command.
struct Wrapper {
  std::string_view name;
  std::span<const std::string_view> value_options;
  int positionals = 0;
};

constexpr std::string_view kEnvOptions[] = {"-u", "--unset", "-C", "--chdir"};
constexpr std::string_view kExecOptions[] = {"-a"};
constexpr std::string_view kTimeOptions[] = {"-f", "--format", "-o", "--output"};
constexpr std::string_view kNiceOptions[] = {"-n", "--adjustment"};
constexpr std::string_view kTimeoutOptions[] = {"-s", "--signal", "-k", "--kill-after"};
constexpr std::string_view kStdbufOptions[] = {"-i", "-o", "-e", "--input", "--output", "--error"};
constexpr std::string_view kXargsOptions[] = {"-I",          "-L",        "-n",         "-P",         "-s",
                                              "-d",          "-E",        "-a",         "--max-args", "--max-procs",
                                              "--delimiter", "--arg-file", "--replace", "--max-lines", "--eof"};

constexpr std::array<Wrapper, 12> kWrappers{{
    {"env", kEnvOptions, 0},
    {"command", {}, 0},
    {"builtin", {}, 0},
    {"exec", kExecOptions, 0},
    {"nohup", {}, 0},
    {"setsid", {}, 0},
    {"time", kTimeOptions, 0},
    {"nice", kNiceOptions, 0},
    {"timeout", kTimeoutOptions, 1},
    {"stdbuf", kStdbufOptions, 0},
    {"xargs", kXargsOptions, 0},
    {"busybox", {}, 0},
}};

constexpr std::array<std::string_view, 9> kShells{"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash", "fish"};

// What a program's base name says about the words after it.
struct ProgramKind {
  const Wrapper* wrapper = nullptr;  // runs the command in its arguments
  bool shell = false;                // may run a script given with -c
  bool eval = false;                 // runs its arguments as a script
};

// The programs with a kind: the wrappers, the shells, eval.
constexpr std::size_t kKnownCount = kWrappers.size() + kShells.size() + 1;

constexpr std::array<std::string_view, kKnownCount> kKnownNames = [] {
  std::array<std::string_view, kKnownCount> names{};
  std::size_t at = 0;
  for (const auto& wrapper : kWrappers) names[at++] = wrapper.name;
  for (const auto shell : kShells) names[at++] = shell;
  names[at] = "eval";
  return names;
}();

constexpr ShortNames kKnownPrograms(kKnownNames);
static_assert(kKnownPrograms.valid(), "a known program's name is longer than a key holds");

ProgramKind program_kind(std::string_view base) {
  const std::size_t at = kKnownPrograms.find(base);
  if (at < kWrappers.size()) return {&kWrappers[at]};
  if (at < kWrappers.size() + kShells.size()) return {nullptr, true};
  if (at < kKnownCount) return {nullptr, false, true};
  return {};
}

// Variables through which the next program loads code of the caller's choosing.
bool is_code_loading_variable(std::string_view name) {
  return name.starts_with("LD_") || name.starts_with("DYLD_") || name.starts_with("BASH_FUNC_") ||
         one_of(name, {"BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "IFS"});
}

// NAME=value, as the shell reads an assignment before a command.
bool looks_like_assignment(const ShellWord& word) {
  const std::string_view value = word.value;
  if (value.empty() || !starts_shell_name(value[0])) return false;
  std::size_t at = 1;
  while (at < value.size() && continues_shell_name(value[at])) ++at;
  return at < value.size() && value[at] == '=';
}

std::string_view assigned_name(const ShellWord& word) {
  return word.value.substr(0, word.value.find('='));
}

std::unexpected<SplitError> fail(std::string message) { return std::unexpected(SplitError{std::move(message)}); }

std::expected<void, SplitError> check_assignment(const ShellWord& word) {
  if (is_code_loading_variable(assigned_name(word))) {
    return fail("setting " + std::string(assigned_name(word)) + " is not allowed (it makes programs load other code)");
  }
  return {};
}

struct ProgramAt {
  std::size_t index = 0;  // == words.size() when there is none
  std::string_view name;  // its base name
  ProgramKind kind;
};

// Skips assignments and wrappers; the program that actually runs.
std::expected<ProgramAt, SplitError> find_program(const ShellWords& words) {
  std::size_t at = 0;
  while (at < words.size() && looks_like_assignment(words[at])) {
    if (auto checked = check_assignment(words[at]); !checked) return std::unexpected(checked.error());
    ++at;
  }
  while (at < words.size()) {
    const ShellWord& program = words[at];
    // $'…' spells the name with escapes that only the shell decodes.
    if (program.expanded || program.pattern || program.ansi_c) {
      return fail("the program to run is computed when the command runs (" + std::string(program.value) + ")");
    }
    const std::string_view name = base_name(program.value);
    const ProgramKind kind = program_kind(name);
    const Wrapper* wrapper = kind.wrapper;
    if (wrapper == nullptr) return ProgramAt{at, name, kind};
    const bool is_env = wrapper->name == "env";
    ++at;
    while (at < words.size()) {
      const std::string_view word = words[at].value;
      if (word == "--") {
        ++at;
        break;
      }
      if (is_env && (word == "-S" || word.starts_with("--split-string") ||
                     (word.starts_with("-") && !word.starts_with("--") && word.find('S') != std::string_view::npos))) {
        return fail("env -S is not supported (it splits its argument into a command)");
      }
      if (is_env && looks_like_assignment(words[at])) {
        if (auto checked = check_assignment(words[at]); !checked) return std::unexpected(checked.error());
        ++at;
        continue;
      }
      if (word.size() < 2 || word[0] != '-') break;
      const bool takes_value = std::find(wrapper->value_options.begin(), wrapper->value_options.end(), word) !=
                               wrapper->value_options.end();
      at += takes_value ? 2 : 1;
    }
    at += static_cast<std::size_t>(wrapper->positionals);
  }
  return ProgramAt{std::min(at, words.size()), {}, {}};
}

// The inline script of `sh -c SCRIPT …`, when there is one.
std::expected<const ShellWord*, SplitError> shell_script(const ShellWords& words, std::size_t program) {
  bool inline_script = false;
  std::size_t at = program + 1;
  for (; at < words.size(); ++at) {
    const std::string_view word = words[at].value;
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
      ++at;
      continue;
    }
    if (word.size() < 2 || (word[0] != '-' && word[0] != '+')) break;
    if (word[0] == '-' && word[1] != '-' && word.find('c') != std::string_view::npos) inline_script = true;
  }
  if (!inline_script) return nullptr;
  if (at >= words.size()) return fail("a shell's -c needs a script");
  if (words[at].expanded) return fail("the shell script to run is computed when the command runs");
  return &words[at];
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
  bool as_written() const { return !written_copied_; }
  // The written text up to `end` of the source; valid while this lives.
  std::string_view written_up_to(std::size_t end) {
    if (!written_copied_) return {source_.data() + start_, end - start_};
    written_copy_.append(source_.data() + written_to_, end - written_to_);
    written_to_ = end;
    return written_copy_;
  }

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

class Splitter {
 public:
  // `in_line`: the text is the line itself (not a script or a backquoted body). The
  // result's views refer to `text` and to `texts`, which must outlive them.
  Splitter(std::string_view text, int depth, CommandLine& line, bool in_line)
      : s_(text), depth_(depth), in_line_(in_line), line_(line) {}

  std::expected<void, SplitError> run(SimpleCommands& sink) {
    if (depth_ > kMaxDepth) return fail("commands are nested too deeply");
    return sequence(0, sink);
  }

 private:
  // The command being read. It is made in the sink itself at its first word or
  // redirection, so it is never moved. Its text is kept as a stretch of the source while
  // it stands there as written (single blanks between its words), and copied only once
  // it does not.
  struct Builder {
    std::size_t index = std::string_view::npos;  // in the sink, once begun
    bool after_compound = false;                 // after } fi done ): only redirections of that compound
    bool has_redirection = false;
    bool has_substitution = false;
    bool has_quoting = false;
    bool as_written = true;
    bool starts_with_time = false;  // the first word is a plain `time`
    std::size_t written_from = std::string_view::npos;
    std::size_t written_to = 0;
    std::string text;  // the copy, once it does not stand as written
  };

  SimpleCommand& command_in(SimpleCommands& sink) {
    if (current_.index == std::string_view::npos) {
      current_.index = sink.size();
      sink.emplace_back();
    }
    return sink[current_.index];
  }

  // A text of the line's own, kept as long as the line's views.
  std::string_view keep(std::string text) {
    line_.texts.push_front(std::move(text));
    return line_.texts.front();
  }

  // The word's value, kept when it is not a view of the source.
  std::string_view settle(WordText& text) { return text.value_copied() ? keep(text.take_value()) : text.value(); }

  bool at_end() const { return i_ >= s_.size(); }
  std::string_view view(std::size_t from, std::size_t to) const { return {s_.data() + from, to - from}; }

  // Where the run of plain characters from `from` ends; `pattern` is set when the run
  // holds a pattern character. Few words hold one, so the usual word's bytes are each
  // tested once.
  std::size_t plain_run_end(std::size_t from, bool& pattern) const {
    const char* const last = s_.data() + s_.size();
    const char* end = find_class<kMeta | kSpecial | kPattern>(s_.data() + from, last);
    if (end != last && is_pattern_char(*end)) {
      pattern = true;
      end = find_class<kMeta | kSpecial>(end, last);
    }
    return static_cast<std::size_t>(end - s_.data());
  }

  // Where the word at i_ ends when it holds plain characters alone (no quoting, no
  // expansion, no process substitution), else npos; whether it holds a pattern character.
  std::size_t plain_word_end(bool& pattern) const {
    pattern = false;
    const std::size_t end = plain_run_end(i_, pattern);
    if (end == i_) return std::string_view::npos;
    if (end == s_.size()) return end;
    const char next = s_[end];
    const bool substitution = (next == '<' || next == '>') && end + 1 < s_.size() && s_[end + 1] == '(';
    return is_meta(next) && !substitution ? end : std::string_view::npos;
  }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  void skip_blanks() {
    while (!at_end()) {
      if (is_blank(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '\\' && peek(1) == '\n') {
        i_ += 2;  // a line continuation is a blank
      } else {
        return;
      }
    }
  }

  // Adds a word or a redirection to the command's text, after a blank unless `joined`;
  // `from` is where the piece stands in the source as written, npos when it does not.
  void append_text(std::string_view piece, std::size_t from, bool joined = false) {
    if (!extend_written(piece, from, joined)) copy_text(piece, joined);
  }

  // The text, standing in the source as written, grows to take in `piece` when the piece
  // follows it there; false when it does not.
  bool extend_written(std::string_view piece, std::size_t from, bool joined) {
    Builder& b = current_;
    if (!b.as_written || from == std::string_view::npos) return false;
    if (b.written_from == std::string_view::npos) {
      b.written_from = from;
    } else if (joined ? from != b.written_to : from != b.written_to + 1 || s_[b.written_to] != ' ') {
      return false;
    }
    b.written_to = from + piece.size();
    return true;
  }

  // The text no longer stands as written: from here on it is a copy.
  void copy_text(std::string_view piece, bool joined) {
    Builder& b = current_;
    if (b.as_written) {
      b.as_written = false;
      if (b.written_from != std::string_view::npos) b.text.assign(written_text(b));
    }
    std::string& text = b.text;
    if (!joined && !text.empty()) text += ' ';
    text += piece;
  }

  std::string_view written_text(const Builder& b) const { return view(b.written_from, b.written_to); }

  // No word or redirection yet, and not after a compound command.
  bool at_command_position() const { return !current_.after_compound && current_.index == std::string_view::npos; }

  std::expected<void, SplitError> finish(SimpleCommands& sink) {
    Builder& b = current_;
    if (b.index != std::string_view::npos) {
      SimpleCommand& command = sink[b.index];
      command.text = b.as_written ? written_text(b) : keep(std::move(b.text));
      command.verbatim = in_line_ && b.as_written;
      command.has_redirection = b.has_redirection;
      command.has_substitution = b.has_substitution;
      command.has_quoting = b.has_quoting;
      auto program = find_program(command.words);
      if (!program) return std::unexpected(program.error());
      command.program = program->index;
      command.program_name = program->name;
      // The commands of sh -c and eval follow it; they may grow the sink.
      if (program->kind.shell || program->kind.eval) {
        if (auto nested = scripted_commands(b.index, program->kind, sink); !nested) return nested;
      }
    }
    if (!inner_.empty()) {
      for (auto& piece : inner_) sink.push_back(std::move(piece));
      inner_.clear();
    }
    b.index = std::string_view::npos;
    b.after_compound = b.has_redirection = b.has_substitution = b.has_quoting = b.starts_with_time = false;
    b.as_written = true;
    b.written_from = std::string_view::npos;
    b.written_to = 0;
    b.text.clear();
    return {};
  }

  // sh -c SCRIPT and eval WORDS run their text as commands of their own; those of the
  // command out[index] go to the end of `out`.
  std::expected<void, SplitError> scripted_commands(std::size_t index, ProgramKind kind,
                                                    SimpleCommands& out) {
    const SimpleCommand& command = out[index];
    if (kind.shell) {
      auto script = shell_script(command.words, command.program);
      if (!script) return std::unexpected(script.error());
      if (*script == nullptr) return {};
      return Splitter((*script)->value, depth_ + 1, line_, /*in_line=*/false).run(out);
    }
    if (kind.eval) {
      std::string script;
      for (std::size_t at = command.program + 1; at < command.words.size(); ++at) {
        if (command.words[at].expanded) return fail("the text given to eval is computed when the command runs");
        if (!script.empty()) script += ' ';
        script += command.words[at].value;
      }
      return Splitter(keep(std::move(script)), depth_ + 1, line_, /*in_line=*/false).run(out);
    }
    return {};
  }

  // The commands of a nested list up to its ")", parsed with a builder of their own.
  std::expected<void, SplitError> nested(SimpleCommands& sink) {
    if (depth_ + 1 > kMaxDepth) return fail("commands are nested too deeply");
    Builder saved = std::exchange(current_, Builder{});
    SimpleCommands saved_inner = std::exchange(inner_, {});
    SimpleCommands found;
    ++depth_;
    auto done = sequence(')', found);
    --depth_;
    current_ = std::move(saved);
    inner_ = std::move(saved_inner);
    for (auto& command : found) sink.push_back(std::move(command));
    return done;
  }

  std::expected<void, SplitError> sequence(char closer, SimpleCommands& sink) {
    while (true) {
      skip_blanks();
      if (at_end()) {
        if (closer != 0) return fail("a ( or $( is not closed");
        return finish(sink);
      }
      const char c = s_[i_];
      if (!is_plain(c) || c == '#') {  // anything but the start of a plain word
        if (c == '#') {
          skip_comment();
          continue;
        }
        if (c == ')') {
          if (closer != ')') return fail("unexpected )");
          ++i_;
          return finish(sink);
        }
        if (c == '&' && peek(1) == '>') {
          if (auto r = redirection(sink); !r) return r;
          continue;
        }
        if (c == '\n' || c == ';' || c == '&' || c == '|') {
          if (c == ';' && (peek(1) == ';' || peek(1) == '&')) return fail("case clauses are not supported");
          if (auto r = finish(sink); !r) return r;
          const bool doubled = (c == '&' || c == '|') && peek(1) == c;
          const bool pipe_both = c == '|' && peek(1) == '&';
          i_ += (doubled || pipe_both) ? 2 : 1;
          continue;
        }
        if (c == '(') {
          if (!at_command_position()) return fail("a ( here is not supported (function definitions, arrays)");
          if (peek(1) == '(') return fail("arithmetic commands are not supported");
          ++i_;
          if (auto r = nested(sink); !r) return r;
          current_.after_compound = true;
          continue;
        }
        if ((c == '<' || c == '>') && peek(1) != '(') {
          if (auto r = redirection(sink); !r) return r;
          continue;
        }
      }
      const std::size_t start = i_;
      bool pattern = false;
      const std::size_t plain_end = plain_word_end(pattern);
      // The usual word: plain characters alone, after a command's first word (no keyword
      // to look for), not naming a descriptor to redirect. It is appended as it stands.
      if (plain_end != std::string_view::npos && current_.index != std::string_view::npos &&
          !current_.starts_with_time && (plain_end == s_.size() || (s_[plain_end] != '<' && s_[plain_end] != '>'))) {
        const std::string_view value = view(start, plain_end);
        append_text(value, start);
        sink[current_.index].words.push_back({value, false, pattern});
        i_ = plain_end;
        continue;
      }
      ShellWord shell_word;
      std::string_view raw;
      std::size_t from = start;
      if (plain_end != std::string_view::npos) {
        // Plain characters alone: a stretch of the source as it stands.
        shell_word.value = raw = view(start, plain_end);
        shell_word.pattern = pattern;
        i_ = plain_end;
      } else {
        if (auto parsed = word_as_written(shell_word, raw); !parsed) return parsed;
        if (raw.data() != s_.data() + start) from = std::string_view::npos;
      }
      const bool fd_number = (peek() == '<' || peek() == '>') && !shell_word.quoted && !shell_word.value.empty() &&
                             all_digits(shell_word.value);
      if (fd_number) {
        append_text(raw, from);
        if (auto r = redirection(sink, /*joined=*/true); !r) return r;
        continue;
      }
      if (current_.after_compound) return fail("unexpected word after the end of a compound command");
      if (auto r = place_word(std::move(shell_word), raw, from, sink); !r) return r;
    }
  }

  std::expected<void, SplitError> place_word(ShellWord&& shell_word, std::string_view raw, std::size_t from,
                                             SimpleCommands& sink) {
    const bool plain = !shell_word.quoted && !shell_word.expanded;
    const bool command_position = at_command_position();
    // 0, no keyword, where none is looked for.
    const std::uint64_t key = plain && (command_position || current_.starts_with_time) ? short_name_key(shell_word.value) : 0;
    const Keyword kind = keyword(key);
    if (kind != Keyword::kNone && kind != Keyword::kCloses && !command_position && after_time_keyword(sink)) {
      return fail("\"time\" before \"" + std::string(shell_word.value) + "\" is not supported");
    }
    if (kind != Keyword::kNone && command_position) {
      switch (kind) {
        case Keyword::kOpens:
          return finish(sink);  // a keyword runs nothing; the command begins after it
        case Keyword::kCloses: {
          auto finished = finish(sink);
          current_.after_compound = true;
          return finished;
        }
        case Keyword::kFor:
          return for_header(sink);
        case Keyword::kUnsupported:
        case Keyword::kNone:
          return fail("\"" + std::string(shell_word.value) + "\" is not supported");
      }
    }
    append_text(raw, from);
    if (command_position) current_.starts_with_time = key == short_name_key("time");
    current_.has_quoting = current_.has_quoting || shell_word.quoted;
    command_in(sink).words.push_back(shell_word);
    return {};
  }

  // A comment runs to the end of its line; a backslash there continues nothing.
  void skip_comment() {
    const auto end = s_.find('\n', i_);
    i_ = end == std::string_view::npos ? s_.size() : end;
  }

  // Blanks, comments and line ends, where a for header allows them.
  void skip_blank_lines() {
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

  // In bash, the words after `time` or `time -p` stand where a command begins, so a
  // keyword there starts a compound command the wrapper reading would miss.
  bool after_time_keyword(const SimpleCommands& sink) const {
    if (!current_.starts_with_time || current_.has_redirection) return false;
    const auto& words = sink[current_.index].words;
    return std::all_of(words.begin() + 1, words.end(),
                       [](const ShellWord& word) { return is_plain_word(word, "-p") || is_plain_word(word, "--"); });
  }

  static bool is_plain_word(const ShellWord& word, std::string_view text) {
    return !word.quoted && !word.expanded && word.value == text;
  }

  // `for NAME [in WORDS…] ; do` or `{`: the loop's variable and words run nothing and
  // admit nothing, but substitutions in the words run before the loop; its body follows
  // as ordinary commands.
  std::expected<void, SplitError> for_header(SimpleCommands& sink) {
    skip_blanks();
    if (peek() == '(' && peek(1) == '(') return fail("arithmetic for loops are not supported");
    ShellWord name;
    if (auto read = header_word(name); !read) return read;
    if (name.quoted || name.expanded || name.value.empty() || !starts_shell_name(name.value[0]) ||
        !std::all_of(name.value.begin(), name.value.end(), continues_shell_name)) {
      return fail("a for loop needs a variable name");
    }
    skip_blank_lines();
    if (peek() == ';') {
      ++i_;
      skip_blank_lines();
    }
    ShellWord next;
    if (auto read = header_word(next); !read) return read;
    if (is_plain_word(next, "in")) {
      while (true) {
        skip_blanks();
        if (peek() == '#') skip_comment();
        if (at_end()) return fail("a for loop needs do");
        if (peek() == ';' || peek() == '\n') {
          ++i_;
          break;
        }
        ShellWord listed;
        if (auto read = header_word(listed); !read) return read;
      }
      skip_blank_lines();
      next = ShellWord{};
      if (auto read = header_word(next); !read) return read;
    }
    if (!is_plain_word(next, "do") && !is_plain_word(next, "{")) return fail("a for loop needs do");
    return finish(sink);  // the commands of the word list's substitutions
  }

  std::expected<void, SplitError> header_word(ShellWord& out) {
    const bool substitution = (peek() == '<' || peek() == '>') && peek(1) == '(';
    if (at_end() || (is_meta(peek()) && !substitution)) return fail("a for loop needs do");
    WordText text(s_, i_);
    return word(out, text);
  }

  // The operator and its target; in the command's text the blanks between them are left out.
  std::expected<void, SplitError> redirection(SimpleCommands& sink, bool joined = false) {
    const std::size_t from = i_;
    if (peek() == '&') ++i_;  // &> and &>>
    const char direction = s_[i_++];
    if (direction == '<' && peek() == '<') {
      if (peek(1) != '<') return fail("here-documents are not supported");
      i_ += 2;  // <<< here-string: its word is an ordinary word
    } else if (peek() == direction || peek() == '|' || peek() == '&' || (direction == '<' && peek() == '>')) {
      ++i_;  // >> >| >& <& <>
    }
    const std::string_view op = view(from, i_);
    const std::size_t op_end = i_;
    skip_blanks();
    const std::size_t target_from = i_;
    std::string_view target_text;
    const bool substitution = (peek() == '<' || peek() == '>') && peek(1) == '(';
    // `>#x` is a redirection followed by a comment.
    if (at_end() || peek() == '#' || (is_meta(peek()) && !substitution)) return fail("a redirection needs a target");
    // The whole word is the target: `>&-` closes a descriptor, but `>&-x` writes to the
    // file -x.
    ShellWord target;
    bool pattern = false;
    if (const std::size_t end = plain_word_end(pattern); end != std::string_view::npos) {
      target.value = target_text = view(i_, end);
      target.pattern = pattern;
      i_ = end;
    } else if (auto parsed = word_as_written(target, target_text); !parsed) {
      return parsed;
    }
    note_file_target(op, target, target_text);
    // After a compound command the redirection is that command's, which is no simple one.
    if (current_.after_compound) return {};
    if (target_from == op_end && target_text.data() == s_.data() + target_from) {
      append_text(view(from, i_), from, joined);
    } else {
      append_text(std::string(op).append(target_text), std::string_view::npos, joined);
    }
    current_.has_redirection = true;
    command_in(sink);
    return {};
  }

  static bool names_descriptor(const ShellWord& target) {
    const std::string_view value = target.value;
    if (target.expanded || target.pattern || value.empty()) return false;
    const std::size_t digits = value.back() == '-' ? value.size() - 1 : value.size();  // N- moves it
    return all_digits({value.data(), digits});
  }

  // >&word names a file unless the word is a descriptor ("-" included): bash then sends
  // both output streams there.
  void note_file_target(std::string_view op, const ShellWord& target, std::string_view written) {
    if (op == "<<<") return;
    if (op.ends_with('&') && names_descriptor(target)) return;
    if (target.expanded && (written == "<(…)" || written == ">(…)")) return;  // a pipe
    line_.redirections.push_back({op != "<" && op != "<&", target, written});
  }

  // One word at s_[i_] into `out`, which starts empty, and its text as written into
  // `written`: a view of the source, or of a kept copy when it differs from it.
  std::expected<void, SplitError> word_as_written(ShellWord& out, std::string_view& written) {
    WordText text(s_, i_);
    if (auto read = word(out, text); !read) return read;
    written = text.written_up_to(i_);
    if (!text.as_written()) written = keep(std::string(written));
    return {};
  }

  // One word at s_[i_] into `out`, which starts empty; `text` starts there.
  std::expected<void, SplitError> word(ShellWord& out, WordText& text) {
    auto read = word_parts(out, text);
    out.value = settle(text);
    return read;
  }

  std::expected<void, SplitError> word_parts(ShellWord& out, WordText& text) {
    while (!at_end()) {
      const char c = s_[i_];
      if ((c == '<' || c == '>') && peek(1) == '(') {
        const std::size_t from = i_;
        i_ += 2;
        if (auto r = nested(inner_); !r) return r;
        out.expanded = true;
        current_.has_substitution = true;
        text.mask(from, i_, c == '<' ? "<(…)" : ">(…)");
        continue;
      }
      if (is_meta(c)) break;
      if (c == '\\') {
        if (peek(1) == '\n') {
          text.mask(i_, i_ + 2, "");
          i_ += 2;
          continue;
        }
        if (i_ + 1 >= s_.size()) return fail("the command ends in a lone backslash");
        out.quoted = true;
        text.add_to_value(i_ + 1, i_ + 2);
        i_ += 2;
        continue;
      }
      if (c == '\'') {
        const auto close = s_.find('\'', i_ + 1);
        if (close == std::string_view::npos) return fail("a single quote is not closed");
        out.quoted = true;
        text.add_to_value(i_ + 1, close);
        i_ = close + 1;
        continue;
      }
      if (c == '"') {
        if (auto r = double_quoted(out, text); !r) return r;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, text, /*in_double_quotes=*/false); !r) return r;
        continue;
      }
      if (c == '`') {
        if (auto r = backtick(out, text); !r) return r;
        continue;
      }
      const std::size_t start = i_;  // a run of plain characters goes in at once
      i_ = plain_run_end(start, out.pattern);
      text.add_to_value(start, i_);
    }
    return {};
  }

  std::expected<void, SplitError> double_quoted(ShellWord& out, WordText& text) {
    out.quoted = true;
    ++i_;
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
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
      if (c == '`') {
        if (auto r = backtick(out, text); !r) return r;
        continue;
      }
      const std::size_t start = i_++;  // a run of ordinary characters goes in at once
      while (i_ < s_.size() && std::string_view("\"\\$`").find(s_[i_]) == std::string_view::npos) ++i_;
      text.add_to_value(start, i_);
    }
    return fail("a double quote is not closed");
  }

  std::expected<void, SplitError> dollar(ShellWord& out, WordText& text, bool in_double_quotes) {
    const char next = peek(1);
    if (next == '(' && peek(2) == '(') return arithmetic(out, text);
    if (next == '(') {
      const std::size_t from = i_;
      i_ += 2;
      if (auto r = nested(inner_); !r) return r;
      out.expanded = true;
      current_.has_substitution = true;
      text.mask(from, i_, "$(…)");
      return {};
    }
    if (next == '[') return fail("$[…] arithmetic is not supported");
    if (next == '{') return parameter(out, text);
    if (next == '\'' && !in_double_quotes) {
      // $'…' is quoting with escapes; nothing inside it runs.
      std::size_t at = i_ + 2;
      while (at < s_.size() && s_[at] != '\'') at += s_[at] == '\\' ? 2 : 1;
      if (at >= s_.size()) return fail("a $' quote is not closed");
      out.quoted = true;
      out.ansi_c = true;
      text.add_to_value(i_, at + 1);
      i_ = at + 1;
      return {};
    }
    if (next == '"' && !in_double_quotes) {
      text.mask(i_, i_ + 1, "");  // $"…" reads as "…"
      ++i_;
      return double_quoted(out, text);
    }
    std::size_t length = 1;
    if (starts_shell_name(next)) {
      while (continues_shell_name(peek(length))) ++length;
    } else if (is_digit(next) || std::string_view("?$!#*@-").find(next) != std::string_view::npos) {
      length = next == '\0' ? 1 : 2;
    }
    if (length > 1) out.expanded = true;
    text.add_to_value(i_, i_ + length);
    i_ += length;
    return {};
  }

  // $((…)) of numbers and operators only: a name there is evaluated as arithmetic too,
  // and a value such as a[$(cmd)] would run cmd.
  std::expected<void, SplitError> arithmetic(ShellWord& out, WordText& text) {
    std::size_t at = i_ + 3;
    int depth = 0;
    for (; at < s_.size(); ++at) {
      const char c = s_[at];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      } else if (!(is_digit(c) || is_blank(c) || std::string_view("+-*/%<>=!&|^~?:,").find(c) != std::string_view::npos)) {
        return fail("$((…)) may hold only numbers and operators");
      }
    }
    if (at + 1 >= s_.size() || s_[at + 1] != ')') return fail("a $(( is not closed");
    out.expanded = true;
    text.add_to_value(i_, at + 2);
    i_ = at + 2;
    return {};
  }

  // ${NAME…}: only forms that cannot run code (no indirection, prompt expansion,
  // subscripts, substring arithmetic or substitutions inside).
  std::expected<void, SplitError> parameter(ShellWord& out, WordText& text) {
    std::size_t at = i_ + 2;
    int depth = 1;
    const std::size_t body_start = at;
    for (; at < s_.size() && depth > 0; ++at) {
      const char c = s_[at];
      if (c == '\\') {
        ++at;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        --depth;
      }
    }
    if (depth != 0) return fail("a ${ is not closed");
    const std::string_view body = s_.substr(body_start, at - 1 - body_start);
    const auto refuse = [&] { return fail("${" + std::string(body) + "} is not supported"); };
    if (body.empty() || body[0] == '!') return refuse();
    for (std::size_t k = 0; k < body.size(); ++k) {
      const char c = body[k];
      if (c == '`' || c == '@' || c == '[' || c == '\'' || c == '"') return refuse();
      if ((c == '$' || c == '<' || c == '>') && k + 1 < body.size() && body[k + 1] == '(') return refuse();
      if (c == ':' && (k + 1 >= body.size() || std::string_view("-=?+").find(body[k + 1]) == std::string_view::npos)) {
        return refuse();
      }
    }
    out.expanded = true;
    text.add_to_value(i_, at);
    i_ = at;
    return {};
  }

  std::expected<void, SplitError> backtick(ShellWord& out, WordText& text) {
    const std::size_t from = i_;
    std::string body;
    std::size_t at = i_ + 1;
    for (; at < s_.size() && s_[at] != '`'; ++at) {
      if (s_[at] == '\\' && at + 1 < s_.size() &&
          (s_[at + 1] == '`' || s_[at + 1] == '\\' || s_[at + 1] == '$')) {
        ++at;
      }
      body += s_[at];
    }
    if (at >= s_.size()) return fail("a backquote is not closed");
    i_ = at + 1;
    if (auto r = Splitter(keep(std::move(body)), depth_ + 1, line_, /*in_line=*/false).run(inner_); !r) return r;
    out.expanded = true;
    current_.has_substitution = true;
    text.mask(from, i_, "`…`");
    return {};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_;
  bool in_line_;
  Builder current_;
  // Commands inside the current command's substitutions; they go out after it.
  SimpleCommands inner_;
  CommandLine& line_;  // its redirections and texts are shared with the nested splitters
};

}  // namespace

std::expected<CommandLine, SplitError> split_command_line(std::string_view line) {
  // Made where the caller receives it and returned by that one name: a line's first
  // commands stand in the record itself, and moving them would cost what was saved.
  std::expected<CommandLine, SplitError> split(std::in_place);
  if (line.size() > kMaxCommandLineBytes) {
    split = fail("the command line is too long to check (" + std::to_string(line.size()) + " bytes, at most " +
                 std::to_string(kMaxCommandLineBytes) + ")");
  } else if (line.find('\0') != std::string_view::npos) {
    split = fail("the command line holds a NUL byte");
  } else if (auto done = Splitter(line, 0, *split, /*in_line=*/true).run(split->commands); !done) {
    split = std::unexpected(std::move(done.error()));
  }
  return split;
}

}  // namespace tool::shell
