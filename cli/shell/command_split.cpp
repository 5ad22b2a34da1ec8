#include "cli/shell/command_split.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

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
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length and first byte settle nearly every comparison before any call to memcmp.
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a == b));
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [word](std::string_view name) { return same_word(word, name); });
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
  for (const auto& wrapper : kWrappers) {
    if (same_word(wrapper.name, program)) return &wrapper;
  }
  return nullptr;
}

bool is_shell(std::string_view program) {
  return one_of(program, {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash", "fish"});
}

// Variables through which the next program loads code of the caller's choosing.
bool is_code_loading_variable(std::string_view name) {
  return name.starts_with("LD_") || name.starts_with("DYLD_") || name.starts_with("BASH_FUNC_") ||
         one_of(name, {"BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "IFS"});
}

// NAME=value, as the shell reads an assignment before a command.
bool looks_like_assignment(const ShellWord& word) {
  const auto equals = word.value.find('=');
  if (equals == std::string::npos || equals == 0 || !is_name_start(word.value[0])) return false;
  return std::all_of(word.value.begin(), word.value.begin() + static_cast<std::ptrdiff_t>(equals), is_name_char);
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

class Splitter {
 public:
  Splitter(std::string_view text, int depth, std::vector<FileRedirection>& redirections)
      : s_(text), depth_(depth), redirections_(redirections) {}

  std::expected<void, SplitError> run(std::vector<SimpleCommand>& sink) {
    if (depth_ > kMaxDepth) return fail("commands are nested too deeply");
    return sequence(0, sink);
  }

 private:
  struct Builder {
    SimpleCommand command;
    bool after_compound = false;  // after } fi done ): only redirections of that compound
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

  void append_text(std::string_view piece) {
    std::string& text = current_.command.text;
    if (!text.empty()) text += ' ';
    text += piece;
  }

  bool at_command_position() const {
    return !current_.after_compound && current_.command.words.empty() && !current_.command.has_redirection;
  }

  std::expected<void, SplitError> finish(std::vector<SimpleCommand>& sink) {
    Builder done = std::exchange(current_, Builder{});
    std::vector<SimpleCommand> inner = std::exchange(inner_, {});
    SimpleCommand& command = done.command;
    if (!done.after_compound && (!command.words.empty() || command.has_redirection)) {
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
      return Splitter((*script)->value, depth_ + 1, redirections_).run(out);
    }
    if (program == "eval") {
      std::string script;
      for (std::size_t at = command.program + 1; at < command.words.size(); ++at) {
        if (command.words[at].expanded) return fail("the text given to eval is computed when the command runs");
        if (!script.empty()) script += ' ';
        script += command.words[at].value;
      }
      return Splitter(script, depth_ + 1, redirections_).run(out);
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
      ShellWord shell_word;
      std::string raw;
      if (auto parsed = word(shell_word, raw); !parsed) return parsed;
      const bool fd_number = !shell_word.quoted && !shell_word.value.empty() &&
                             std::all_of(shell_word.value.begin(), shell_word.value.end(), is_digit) &&
                             (peek() == '<' || peek() == '>');
      if (fd_number) {
        append_text(raw);
        if (auto r = redirection(/*joined=*/true); !r) return r;
        continue;
      }
      if (current_.after_compound) return fail("unexpected word after the end of a compound command");
      if (auto r = place_word(std::move(shell_word), std::move(raw), sink); !r) return r;
    }
  }

  std::expected<void, SplitError> place_word(ShellWord&& shell_word, std::string&& raw,
                                             std::vector<SimpleCommand>& sink) {
    const bool plain = !shell_word.quoted && !shell_word.expanded;
    if (plain && after_time_keyword() && starts_compound(shell_word.value)) {
      return fail("\"time\" before \"" + shell_word.value + "\" is not supported");
    }
    if (plain && at_command_position()) {
      const std::string& value = shell_word.value;
      if (one_of(value, {"if", "then", "elif", "else", "do", "while", "until", "!", "{"})) {
        return finish(sink);  // a keyword runs nothing; the command begins after it
      }
      if (one_of(value, {"}", "fi", "done"})) {
        auto finished = finish(sink);
        current_.after_compound = true;
        return finished;
      }
      if (one_of(value, {"case", "select", "function", "coproc", "[[", "esac"})) {
        return fail("\"" + value + "\" is not supported");
      }
      if (value == "for") return for_header(sink);
    }
    append_text(raw);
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
    return !word.quoted && !word.expanded && same_word(word.value, text);
  }

  static bool starts_compound(std::string_view word) {
    return one_of(word, {"for", "if", "while", "until", "case", "select", "function", "coproc", "[[", "!", "{"});
  }

  // `for NAME [in WORDS…] ; do` or `{`: the loop's variable and words run nothing and
  // admit nothing, but substitutions in the words run before the loop; its body follows
  // as ordinary commands.
  std::expected<void, SplitError> for_header(std::vector<SimpleCommand>& sink) {
    skip_blanks();
    if (peek() == '(' && peek(1) == '(') return fail("arithmetic for loops are not supported");
    ShellWord name;
    if (auto read = header_word(name); !read) return read;
    if (name.quoted || name.expanded || name.value.empty() || !is_name_start(name.value[0]) ||
        !std::all_of(name.value.begin(), name.value.end(), is_name_char)) {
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
    std::string raw;
    return word(out, raw);
  }

  std::expected<void, SplitError> redirection(bool joined = false) {
    std::string op;
    if (peek() == '&') op += s_[i_++];  // &> and &>>
    const char direction = s_[i_++];
    op += direction;
    if (direction == '<' && peek() == '<') {
      if (peek(1) != '<') return fail("here-documents are not supported");
      op += "<<";  // <<< here-string: its word is an ordinary word
      i_ += 2;
    } else if (peek() == direction || peek() == '|' || peek() == '&' || (direction == '<' && peek() == '>')) {
      op += s_[i_++];  // >> >| >& <& <>
    }
    skip_blanks();
    std::string text = op;
    if (op.ends_with('&') && peek() == '-') {
      text += s_[i_++];  // closes a descriptor
    } else {
      const bool substitution = (peek() == '<' || peek() == '>') && peek(1) == '(';
      // `>#x` is a redirection followed by a comment.
      if (at_end() || peek() == '#' || (is_meta(peek()) && !substitution)) {
        return fail("a redirection needs a target");
      }
      ShellWord target;
      std::string written;
      if (auto parsed = word(target, written); !parsed) return parsed;
      text += written;
      note_file_target(op, std::move(target), std::move(written));
    }
    if (joined) {
      current_.command.text += text;
    } else {
      append_text(text);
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
  void note_file_target(std::string_view op, ShellWord target, std::string written) {
    if (op == "<<<") return;
    if (op.ends_with('&') && names_descriptor(target)) return;
    if (target.expanded && (written == "<(…)" || written == ">(…)")) return;  // a pipe
    redirections_.push_back({op != "<" && op != "<&", std::move(target), std::move(written)});
  }

  // One word at s_[i_] into `out`, and its text as written (substitutions masked) into
  // `raw`; both start empty.
  std::expected<void, SplitError> word(ShellWord& out, std::string& raw) {
    while (!at_end()) {
      const char c = s_[i_];
      if ((c == '<' || c == '>') && peek(1) == '(') {
        i_ += 2;
        if (auto r = nested(inner_); !r) return r;
        out.expanded = true;
        current_.command.has_substitution = true;
        raw += c;
        raw += "(…)";
        continue;
      }
      if (is_meta(c)) break;
      if (c == '\\') {
        if (peek(1) == '\n') {
          i_ += 2;
          continue;
        }
        if (i_ + 1 >= s_.size()) return fail("the command ends in a lone backslash");
        out.quoted = true;
        out.value += s_[i_ + 1];
        raw.append(s_.substr(i_, 2));
        i_ += 2;
        continue;
      }
      if (c == '\'') {
        const auto close = s_.find('\'', i_ + 1);
        if (close == std::string_view::npos) return fail("a single quote is not closed");
        out.quoted = true;
        out.value.append(s_.substr(i_ + 1, close - i_ - 1));
        raw.append(s_.substr(i_, close - i_ + 1));
        i_ = close + 1;
        continue;
      }
      if (c == '"') {
        if (auto r = double_quoted(out, raw); !r) return r;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, raw, /*in_double_quotes=*/false); !r) return r;
        continue;
      }
      if (c == '`') {
        if (auto r = backtick(out, raw); !r) return r;
        continue;
      }
      const std::size_t start = i_;  // a run of plain characters goes in at once
      while (i_ < s_.size() && is_plain(s_[i_])) {
        if (is_pattern_char(s_[i_])) out.pattern = true;
        ++i_;
      }
      out.value.append(s_.substr(start, i_ - start));
      raw.append(s_.substr(start, i_ - start));
    }
    return {};
  }

  std::expected<void, SplitError> double_quoted(ShellWord& out, std::string& raw) {
    out.quoted = true;
    raw += '"';
    ++i_;
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '"') {
        raw += '"';
        ++i_;
        return {};
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
        const char next = s_[i_ + 1];
        if (next == '\n') {
          i_ += 2;
          continue;
        }
        if (next == '$' || next == '`' || next == '"' || next == '\\') {
          out.value += next;
        } else {
          out.value += '\\';
          out.value += next;
        }
        raw.append(s_.substr(i_, 2));
        i_ += 2;
        continue;
      }
      if (c == '$') {
        if (auto r = dollar(out, raw, /*in_double_quotes=*/true); !r) return r;
        continue;
      }
      if (c == '`') {
        if (auto r = backtick(out, raw); !r) return r;
        continue;
      }
      out.value += c;
      raw += c;
      ++i_;
    }
    return fail("a double quote is not closed");
  }

  std::expected<void, SplitError> dollar(ShellWord& out, std::string& raw, bool in_double_quotes) {
    const char next = peek(1);
    if (next == '(' && peek(2) == '(') return arithmetic(out, raw);
    if (next == '(') {
      i_ += 2;
      if (auto r = nested(inner_); !r) return r;
      out.expanded = true;
      current_.command.has_substitution = true;
      raw += "$(…)";
      return {};
    }
    if (next == '[') return fail("$[…] arithmetic is not supported");
    if (next == '{') return parameter(out, raw);
    if (next == '\'' && !in_double_quotes) {
      // $'…' is quoting with escapes; nothing inside it runs.
      std::size_t at = i_ + 2;
      while (at < s_.size() && s_[at] != '\'') at += s_[at] == '\\' ? 2 : 1;
      if (at >= s_.size()) return fail("a $' quote is not closed");
      out.quoted = true;
      out.ansi_c = true;
      out.value.append(s_.substr(i_, at - i_ + 1));
      raw.append(s_.substr(i_, at - i_ + 1));
      i_ = at + 1;
      return {};
    }
    if (next == '"' && !in_double_quotes) {
      ++i_;
      return double_quoted(out, raw);
    }
    std::size_t length = 1;
    if (is_name_start(next)) {
      while (is_name_char(peek(length))) ++length;
    } else if (is_digit(next) || std::string_view("?$!#*@-").find(next) != std::string_view::npos) {
      length = next == '\0' ? 1 : 2;
    }
    if (length > 1) out.expanded = true;
    out.value.append(s_.substr(i_, length));
    raw.append(s_.substr(i_, length));
    i_ += length;
    return {};
  }

  // $((…)) of numbers and operators only: a name there is evaluated as arithmetic too,
  // and a value such as a[$(cmd)] would run cmd.
  std::expected<void, SplitError> arithmetic(ShellWord& out, std::string& raw) {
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
    out.value.append(s_.substr(i_, at + 2 - i_));
    raw.append(s_.substr(i_, at + 2 - i_));
    i_ = at + 2;
    return {};
  }

  // ${NAME…}: only forms that cannot run code (no indirection, prompt expansion,
  // subscripts, substring arithmetic or substitutions inside).
  std::expected<void, SplitError> parameter(ShellWord& out, std::string& raw) {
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
    out.value.append(s_.substr(i_, at - i_));
    raw.append(s_.substr(i_, at - i_));
    i_ = at;
    return {};
  }

  std::expected<void, SplitError> backtick(ShellWord& out, std::string& raw) {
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
    if (auto r = Splitter(body, depth_ + 1, redirections_).run(inner_); !r) return r;
    out.expanded = true;
    current_.command.has_substitution = true;
    raw += "`…`";
    return {};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_;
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
  if (auto done = Splitter(line, 0, split.redirections).run(split.commands); !done) {
    return std::unexpected(done.error());
  }
  return split;
}

}  // namespace tool::shell
