#include "cli/shell/command_split.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "cli/shell/short_name.h"

namespace tool::shell {

namespace {

constexpr int kMaxDepth = 8;

// The classes of each byte, looked up once per character: the splitter runs on every
// command the agent asks for, and most of its time is spent walking plain characters.
enum CharClass : std::uint8_t { kBlank = 1, kMeta = 2, kSpecial = 4, kPattern = 8 };

constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const char c : std::string_view(" \t")) classes[static_cast<unsigned char>(c)] |= kBlank;
  // Characters that end a word.
  for (const char c : std::string_view(" \t\n;&|<>()")) classes[static_cast<unsigned char>(c)] |= kMeta;
  // Characters that start quoting or an expansion.
  for (const char c : std::string_view("\\'\"$`")) classes[static_cast<unsigned char>(c)] |= kSpecial;
  // Globbing and brace expansion.
  for (const char c : std::string_view("*?[{}")) classes[static_cast<unsigned char>(c)] |= kPattern;
  return classes;
}();

bool has_class(char c, std::uint8_t wanted) { return (kCharClasses[static_cast<unsigned char>(c)] & wanted) != 0; }
bool is_blank(char c) { return has_class(c, kBlank); }
bool is_meta(char c) { return has_class(c, kMeta); }
// Characters that neither end a word nor start quoting or an expansion.
bool is_plain(char c) { return !has_class(c, kMeta | kSpecial); }
bool is_pattern_char(char c) { return has_class(c, kPattern); }
bool starts_shell_name(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool continues_shell_name(char c) { return starts_shell_name(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [word](std::string_view name) { return word == name; });
}

// What a plain word at the start of a command means to the shell.
enum class Keyword : std::uint8_t { kNone, kOpens, kCloses, kFor, kUnsupported };

Keyword keyword(std::string_view word) {
  switch (short_name_key(word)) {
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
  std::vector<std::string_view> value_options;
  int positionals = 0;
  std::uint64_t key = short_name_key(name);
};

const std::vector<Wrapper> kWrappers{
    {"env", {"-u", "--unset", "-C", "--chdir"}, 0},
    {"command", {}, 0},
    {"builtin", {}, 0},
    {"exec", {"-a"}, 0},
    {"nohup", {}, 0},
    {"setsid", {}, 0},
    {"time", {"-f", "--format", "-o", "--output"}, 0},
    {"nice", {"-n", "--adjustment"}, 0},
    {"timeout", {"-s", "--signal", "-k", "--kill-after"}, 1},
    {"stdbuf", {"-i", "-o", "-e", "--input", "--output", "--error"}, 0},
    {"xargs",
     {"-I", "-L", "-n", "-P", "-s", "-d", "-E", "-a", "--max-args", "--max-procs", "--delimiter", "--arg-file",
      "--replace", "--max-lines", "--eof"},
     0},
    {"busybox", {}, 0},
};

const Wrapper* find_wrapper(std::string_view program) {
  const std::uint64_t key = short_name_key(program);
  if (key == 0) return nullptr;
  for (const auto& wrapper : kWrappers) {
    if (wrapper.key == key) return &wrapper;
  }
  return nullptr;
}

constexpr ShortNames kShells(std::array<std::string_view, 9>{"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash",
                                                              "yash", "fish"});
static_assert(kShells.valid());

bool is_shell(std::string_view program) { return kShells.contains(program); }

// Variables through which the next program loads code of the caller's choosing.
bool is_code_loading_variable(std::string_view name) {
  return name.starts_with("LD_") || name.starts_with("DYLD_") || name.starts_with("BASH_FUNC_") ||
         one_of(name, {"BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "IFS"});
}

// NAME=value, as the shell reads an assignment before a command.
bool looks_like_assignment(const ShellWord& word) {
  const auto equals = word.value.find('=');
  if (equals == std::string::npos || equals == 0 || !starts_shell_name(word.value[0])) return false;
  return std::all_of(word.value.begin(), word.value.begin() + static_cast<std::ptrdiff_t>(equals), continues_shell_name);
}

std::string_view assigned_name(const ShellWord& word) {
  return std::string_view(word.value).substr(0, word.value.find('='));
}

std::unexpected<SplitError> fail(std::string message) { return std::unexpected(SplitError{std::move(message)}); }

std::expected<void, SplitError> check_assignment(const ShellWord& word) {
  if (is_code_loading_variable(assigned_name(word))) {
    return fail("setting " + std::string(assigned_name(word)) + " is not allowed (it makes programs load other code)");
  }
  return {};
}

// Skips assignments and wrappers; the index of the program that actually runs.
std::expected<std::size_t, SplitError> find_program(const std::vector<ShellWord>& words) {
  std::size_t at = 0;
  while (at < words.size() && looks_like_assignment(words[at])) {
    if (auto checked = check_assignment(words[at]); !checked) return std::unexpected(checked.error());
    ++at;
  }
  while (at < words.size()) {
    const ShellWord& program = words[at];
    // $'…' spells the name with escapes that only the shell decodes.
    if (program.expanded || program.pattern || program.ansi_c) {
      return fail("the program to run is computed when the command runs (" + program.value + ")");
    }
    const Wrapper* wrapper = find_wrapper(base_name(program.value));
    if (wrapper == nullptr) return at;
    const bool is_env = wrapper->name == "env";
    ++at;
    while (at < words.size()) {
      const std::string& word = words[at].value;
      if (word == "--") {
        ++at;
        break;
      }
      if (is_env && (word == "-S" || word.starts_with("--split-string") ||
                     (word.starts_with("-") && !word.starts_with("--") && word.find('S') != std::string::npos))) {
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
  return std::min(at, words.size());
}

// The inline script of `sh -c SCRIPT …`, when there is one.
std::expected<const ShellWord*, SplitError> shell_script(const std::vector<ShellWord>& words, std::size_t program) {
  bool inline_script = false;
  std::size_t at = program + 1;
  for (; at < words.size(); ++at) {
    const std::string& word = words[at].value;
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
      ++at;
      continue;
    }
    if (word.size() < 2 || (word[0] != '-' && word[0] != '+')) break;
    if (word[0] == '-' && word[1] != '-' && word.find('c') != std::string::npos) inline_script = true;
  }
  if (!inline_script) return nullptr;
  if (at >= words.size()) return fail("a shell's -c needs a script");
  if (words[at].expanded) return fail("the shell script to run is computed when the command runs");
  return &words[at];
}

// A word's text as written, substitution bodies masked and line continuations left out:
// a view of the source until some piece differs from it, then a copy.
class WrittenText {
 public:
  WrittenText(std::string_view source, std::size_t start) : source_(source), start_(start), copied_to_(start) {}

  // The source from `from` to `to` reads as `replacement`.
  void replace(std::size_t from, std::size_t to, std::string_view replacement) {
    copy_.append(source_.data() + copied_to_, from - copied_to_);
    copy_ += replacement;
    copied_to_ = to;
    copied_ = true;
  }
  bool as_written() const { return !copied_; }
  // The text up to `end` of the source; valid while this lives.
  std::string_view up_to(std::size_t end) {
    if (!copied_) return source_.substr(start_, end - start_);
    copy_.append(source_.data() + copied_to_, end - copied_to_);
    copied_to_ = end;
    return copy_;
  }

 private:
  std::string_view source_;
  std::size_t start_;
  std::size_t copied_to_;
  std::string copy_;
  bool copied_ = false;
};

class Splitter {
 public:
  // `in_line`: the text is the line itself (not a script or a backquoted body).
  Splitter(std::string_view text, int depth, std::vector<FileRedirection>& redirections, bool in_line)
      : s_(text), depth_(depth), in_line_(in_line), redirections_(redirections) {}

  std::expected<void, SplitError> run(std::vector<SimpleCommand>& sink) {
    if (depth_ > kMaxDepth) return fail("commands are nested too deeply");
    return sequence(0, sink);
  }

 private:
  // The command being read. Its text is kept as a stretch of the source while it stands
  // there as written (single blanks between its words), and copied only once it does not.
  struct Builder {
    SimpleCommand command;
    bool after_compound = false;  // after } fi done ): only redirections of that compound
    bool as_written = true;
    std::size_t written_from = std::string_view::npos;
    std::size_t written_to = 0;
  };

  bool at_end() const { return i_ >= s_.size(); }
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
    Builder& b = current_;
    if (b.as_written) {
      if (from != std::string_view::npos) {
        if (b.written_from == std::string_view::npos) {
          b.written_from = from;
          b.written_to = from + piece.size();
          return;
        }
        const std::string_view gap = s_.substr(b.written_to, from - b.written_to);
        if (joined ? gap.empty() : gap == " ") {
          b.written_to = from + piece.size();
          return;
        }
      }
      b.as_written = false;
      if (b.written_from != std::string_view::npos) b.command.text.assign(written_text(b));
    }
    std::string& text = b.command.text;
    if (!joined && !text.empty()) text += ' ';
    text += piece;
  }

  std::string_view written_text(const Builder& b) const {
    return s_.substr(b.written_from, b.written_to - b.written_from);
  }

  bool at_command_position() const {
    return !current_.after_compound && current_.command.words.empty() && !current_.command.has_redirection;
  }

  std::expected<void, SplitError> finish(std::vector<SimpleCommand>& sink) {
    Builder done = std::exchange(current_, Builder{});
    std::vector<SimpleCommand> inner = std::exchange(inner_, {});
    SimpleCommand& command = done.command;
    if (!done.after_compound && (!command.words.empty() || command.has_redirection)) {
      if (done.as_written) command.text.assign(written_text(done));
      command.verbatim = in_line_ && done.as_written;
      auto program = find_program(command.words);
      if (!program) return std::unexpected(program.error());
      command.program = *program;
      std::vector<SimpleCommand> scripted;
      if (auto nested = scripted_commands(command, scripted); !nested) return nested;
      sink.push_back(std::move(command));
      for (auto& piece : scripted) sink.push_back(std::move(piece));
    }
    for (auto& piece : inner) sink.push_back(std::move(piece));
    return {};
  }

  // sh -c SCRIPT and eval WORDS run their text as commands of their own.
  std::expected<void, SplitError> scripted_commands(const SimpleCommand& command, std::vector<SimpleCommand>& out) {
    if (command.program >= command.words.size()) return {};
    const std::string_view program = base_name(command.words[command.program].value);
    if (is_shell(program)) {
      auto script = shell_script(command.words, command.program);
      if (!script) return std::unexpected(script.error());
      if (*script == nullptr) return {};
      return Splitter((*script)->value, depth_ + 1, redirections_, /*in_line=*/false).run(out);
    }
    if (program == "eval") {
      std::string script;
      for (std::size_t at = command.program + 1; at < command.words.size(); ++at) {
        if (command.words[at].expanded) return fail("the text given to eval is computed when the command runs");
        if (!script.empty()) script += ' ';
        script += command.words[at].value;
      }
      return Splitter(script, depth_ + 1, redirections_, /*in_line=*/false).run(out);
    }
    return {};
  }

  // The commands of a nested list up to its ")", parsed with a builder of their own.
  std::expected<void, SplitError> nested(std::vector<SimpleCommand>& sink) {
    if (depth_ + 1 > kMaxDepth) return fail("commands are nested too deeply");
    Builder saved = std::exchange(current_, Builder{});
    std::vector<SimpleCommand> saved_inner = std::exchange(inner_, {});
    std::vector<SimpleCommand> found;
    ++depth_;
    auto done = sequence(')', found);
    --depth_;
    current_ = std::move(saved);
    inner_ = std::move(saved_inner);
    for (auto& command : found) sink.push_back(std::move(command));
    return done;
  }

  std::expected<void, SplitError> sequence(char closer, std::vector<SimpleCommand>& sink) {
    while (true) {
      skip_blanks();
      if (at_end()) {
        if (closer != 0) return fail("a ( or $( is not closed");
        return finish(sink);
      }
      const char c = s_[i_];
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
        if (auto r = redirection(); !r) return r;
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
        if (auto r = redirection(); !r) return r;
        continue;
      }
      const std::size_t start = i_;
      ShellWord shell_word;
      WrittenText written(s_, start);
      if (auto parsed = word(shell_word, written); !parsed) return parsed;
      const std::string_view raw = written.up_to(i_);
      const std::size_t from = written.as_written() ? start : std::string_view::npos;
      const bool fd_number = (peek() == '<' || peek() == '>') && !shell_word.quoted && !shell_word.value.empty() &&
                             std::all_of(shell_word.value.begin(), shell_word.value.end(), is_digit);
      if (fd_number) {
        append_text(raw, from);
        if (auto r = redirection(/*joined=*/true); !r) return r;
        continue;
      }
      if (current_.after_compound) return fail("unexpected word after the end of a compound command");
      if (auto r = place_word(std::move(shell_word), raw, from, sink); !r) return r;
    }
  }

  std::expected<void, SplitError> place_word(ShellWord&& shell_word, std::string_view raw, std::size_t from,
                                             std::vector<SimpleCommand>& sink) {
    const bool plain = !shell_word.quoted && !shell_word.expanded;
    const Keyword kind = plain ? keyword(shell_word.value) : Keyword::kNone;
    if (kind != Keyword::kNone && kind != Keyword::kCloses && after_time_keyword()) {
      return fail("\"time\" before \"" + shell_word.value + "\" is not supported");
    }
    if (kind != Keyword::kNone && at_command_position()) {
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
          return fail("\"" + shell_word.value + "\" is not supported");
      }
    }
    append_text(raw, from);
    auto& words = current_.command.words;
    if (words.empty()) words.reserve(8);
    words.push_back(std::move(shell_word));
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
  bool after_time_keyword() const {
    const auto& words = current_.command.words;
    if (words.empty() || current_.command.has_redirection || !is_plain_word(words.front(), "time")) return false;
    return std::all_of(words.begin() + 1, words.end(),
                       [](const ShellWord& word) { return is_plain_word(word, "-p") || is_plain_word(word, "--"); });
  }

  static bool is_plain_word(const ShellWord& word, std::string_view text) {
    return !word.quoted && !word.expanded && word.value == text;
  }

  // `for NAME [in WORDS…] ; do` or `{`: the loop's variable and words run nothing and
  // admit nothing, but substitutions in the words run before the loop; its body follows
  // as ordinary commands.
  std::expected<void, SplitError> for_header(std::vector<SimpleCommand>& sink) {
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
    WrittenText written(s_, i_);
    return word(out, written);
  }

  // The operator and its target; in the command's text the blanks between them are left out.
  std::expected<void, SplitError> redirection(bool joined = false) {
    const std::size_t from = i_;
    if (peek() == '&') ++i_;  // &> and &>>
    const char direction = s_[i_++];
    if (direction == '<' && peek() == '<') {
      if (peek(1) != '<') return fail("here-documents are not supported");
      i_ += 2;  // <<< here-string: its word is an ordinary word
    } else if (peek() == direction || peek() == '|' || peek() == '&' || (direction == '<' && peek() == '>')) {
      ++i_;  // >> >| >& <& <>
    }
    const std::string_view op = s_.substr(from, i_ - from);
    const std::size_t op_end = i_;
    skip_blanks();
    const std::size_t target_from = i_;
    WrittenText written(s_, target_from);
    std::string_view target_text;
    if (op.ends_with('&') && peek() == '-') {
      target_text = s_.substr(i_++, 1);  // closes a descriptor
    } else {
      const bool substitution = (peek() == '<' || peek() == '>') && peek(1) == '(';
      // `>#x` is a redirection followed by a comment.
      if (at_end() || peek() == '#' || (is_meta(peek()) && !substitution)) {
        return fail("a redirection needs a target");
      }
      ShellWord target;
      if (auto parsed = word(target, written); !parsed) return parsed;
      target_text = written.up_to(i_);
      note_file_target(op, std::move(target), target_text);
    }
    if (target_from == op_end && written.as_written()) {
      append_text(s_.substr(from, i_ - from), from, joined);
    } else {
      append_text(std::string(op).append(target_text), std::string_view::npos, joined);
    }
    current_.command.has_redirection = true;
    return {};
  }

  static bool names_descriptor(const ShellWord& target) {
    const std::string& value = target.value;
    if (target.expanded || target.pattern || value.empty()) return false;
    const std::size_t digits = value.back() == '-' ? value.size() - 1 : value.size();  // N- moves it
    return std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(digits), is_digit);
  }

  // >&word names a file unless the word is a descriptor ("-" included): bash then sends
  // both output streams there.
  void note_file_target(std::string_view op, ShellWord target, std::string_view written) {
    if (op == "<<<") return;
    if (op.ends_with('&') && names_descriptor(target)) return;
    if (target.expanded && (written == "<(…)" || written == ">(…)")) return;  // a pipe
    redirections_.push_back({op != "<" && op != "<&", std::move(target), std::string(written)});
  }

  // One word at s_[i_] into `out` (which starts empty); `written` follows its text as
  // written, substitutions masked.
  std::expected<void, SplitError> word(ShellWord& out, WrittenText& written) {
    while (!at_end()) {
      const char c = s_[i_];
      if ((c == '<' || c == '>') && peek(1) == '(') {
        const std::size_t from = i_;
        i_ += 2;
        if (auto r = nested(inner_); !r) return r;
        out.expanded = true;
        current_.command.has_substitution = true;
        written.replace(from, i_, c == '<' ? "<(…)" : ">(…)");
        continue;
      }
      if (is_meta(c)) break;
      if (c == '\\') {
        if (peek(1) == '\n') {
          written.replace(i_, i_ + 2, "");
          i_ += 2;
          continue;
        }
        if (i_ + 1 >= s_.size()) return fail("the command ends in a lone backslash");
        out.quoted = true;
        out.value += s_[i_ + 1];
        i_ += 2;
        continue;
      }
      if (c == '\'') {
        const auto close = s_.find('\'', i_ + 1);
        if (close == std::string_view::npos) return fail("a single quote is not closed");
        out.quoted = true;
        out.value.append(s_.data() + i_ + 1, close - i_ - 1);
        i_ = close + 1;
        continue;
      }
      if (c == '"') {
        if (auto r = double_quoted(out, written); !r) return r;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, written, /*in_double_quotes=*/false); !r) return r;
        continue;
      }
      if (c == '`') {
        if (auto r = backtick(out, written); !r) return r;
        continue;
      }
      const std::size_t start = i_;  // a run of plain characters goes in at once
      while (i_ < s_.size() && is_plain(s_[i_])) {
        if (is_pattern_char(s_[i_])) out.pattern = true;
        ++i_;
      }
      out.value.append(s_.data() + start, i_ - start);
    }
    return {};
  }

  std::expected<void, SplitError> double_quoted(ShellWord& out, WrittenText& written) {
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
          written.replace(i_, i_ + 2, "");
          i_ += 2;
          continue;
        }
        if (next == '$' || next == '`' || next == '"' || next == '\\') {
          out.value += next;
        } else {
          out.value += '\\';
          out.value += next;
        }
        i_ += 2;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, written, /*in_double_quotes=*/true); !r) return r;
        continue;
      }
      if (c == '`') {
        if (auto r = backtick(out, written); !r) return r;
        continue;
      }
      out.value += c;
      ++i_;
    }
    return fail("a double quote is not closed");
  }

  std::expected<void, SplitError> dollar(ShellWord& out, WrittenText& written, bool in_double_quotes) {
    const char next = peek(1);
    if (next == '(' && peek(2) == '(') return arithmetic(out);
    if (next == '(') {
      const std::size_t from = i_;
      i_ += 2;
      if (auto r = nested(inner_); !r) return r;
      out.expanded = true;
      current_.command.has_substitution = true;
      written.replace(from, i_, "$(…)");
      return {};
    }
    if (next == '[') return fail("$[…] arithmetic is not supported");
    if (next == '{') return parameter(out);
    if (next == '\'' && !in_double_quotes) {
      // $'…' is quoting with escapes; nothing inside it runs.
      std::size_t at = i_ + 2;
      while (at < s_.size() && s_[at] != '\'') at += s_[at] == '\\' ? 2 : 1;
      if (at >= s_.size()) return fail("a $' quote is not closed");
      out.quoted = true;
      out.ansi_c = true;
      out.value.append(s_.data() + i_, at - i_ + 1);
      i_ = at + 1;
      return {};
    }
    if (next == '"' && !in_double_quotes) {
      written.replace(i_, i_ + 1, "");  // $"…" reads as "…"
      ++i_;
      return double_quoted(out, written);
    }
    std::size_t length = 1;
    if (starts_shell_name(next)) {
      while (continues_shell_name(peek(length))) ++length;
    } else if (is_digit(next) || std::string_view("?$!#*@-").find(next) != std::string_view::npos) {
      length = next == '\0' ? 1 : 2;
    }
    if (length > 1) out.expanded = true;
    out.value.append(s_.data() + i_, length);
    i_ += length;
    return {};
  }

  // $((…)) of numbers and operators only: a name there is evaluated as arithmetic too,
  // and a value such as a[$(cmd)] would run cmd.
  std::expected<void, SplitError> arithmetic(ShellWord& out) {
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
    out.value.append(s_.data() + i_, at + 2 - i_);
    i_ = at + 2;
    return {};
  }

  // ${NAME…}: only forms that cannot run code (no indirection, prompt expansion,
  // subscripts, substring arithmetic or substitutions inside).
  std::expected<void, SplitError> parameter(ShellWord& out) {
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
    out.value.append(s_.data() + i_, at - i_);
    i_ = at;
    return {};
  }

  std::expected<void, SplitError> backtick(ShellWord& out, WrittenText& written) {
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
    if (auto r = Splitter(body, depth_ + 1, redirections_, /*in_line=*/false).run(inner_); !r) return r;
    out.expanded = true;
    current_.command.has_substitution = true;
    written.replace(from, i_, "`…`");
    return {};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_;
  bool in_line_;
  Builder current_;
  // Commands inside the current command's substitutions; they go out after it.
  std::vector<SimpleCommand> inner_;
  std::vector<FileRedirection>& redirections_;  // shared with the nested splitters
};

}  // namespace

std::expected<CommandLine, SplitError> split_command_line(std::string_view line) {
  if (line.size() > kMaxCommandLineBytes) {
    return fail("the command line is too long to check (" + std::to_string(line.size()) + " bytes, at most " +
                std::to_string(kMaxCommandLineBytes) + ")");
  }
  if (line.find('\0') != std::string_view::npos) return fail("the command line holds a NUL byte");
  CommandLine split;
  split.commands.reserve(4);  // most lines hold a few commands: one allocation, no moves
  if (auto done = Splitter(line, 0, split.redirections, /*in_line=*/true).run(split.commands); !done) {
    return std::unexpected(done.error());
  }
  return split;
}

}  // namespace tool::shell
