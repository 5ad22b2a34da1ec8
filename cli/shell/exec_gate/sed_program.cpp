/*
 * Walks a sed program once from left to right, command by command, and stops at the first thing it
 * must refuse. The main loop reads optional addresses and one command letter, then hands the rest
 * to a helper that knows how that command ends. The helpers share one cursor that only moves
 * forward, so each must leave it exactly where the next expects it. A misplaced cursor could make
 * a command look like text, which is why unfamiliar syntax is refused rather than skipped.
 */
#include "cli/shell/exec_gate/sed_program.h"

#include <fmt/format.h>

namespace tool::shell {

namespace {

using Result = std::expected<void, ReadError>;

bool is_sed_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<ReadError> sed_runs_a_command(std::string_view what) {
  return read_refusal(fmt::format("the sed program runs a shell command ({})", what));
}

std::unexpected<ReadError> sed_unread(std::string_view what) {
  return read_refusal(fmt::format("the sed program is not read by the exec gate ({})", what));
}

class SedReader {
 public:
  explicit SedReader(std::string_view text) : s_(text) {}

  // In `/x/{p}` the address is read, `{` raises the depth to 1, `p` is taken and `command_end`
  // sees the `}` without consuming it. The next round reads that `}` as a command and brings the
  // depth back to 0.
  Result read() {
    int depth = 0;
    while (true) {
      while (!at_end() && (is_blank(peek()) || peek() == '\n' || peek() == ';')) ++i_;
      if (at_end()) break;
      if (peek() == '#') {
        skip_line();
        continue;
      }
      if (auto r = addresses(); !r) return r;
      while (!at_end() && (is_blank(peek()) || peek() == '!')) ++i_;
      // A program such as `5` ends up here: an address was read and nothing follows it.
      if (at_end()) return sed_unread("an address without a command");
      const char command = s_[i_++];
      Result r;
      switch (command) {
        case '{':
          ++depth;
          // Skips `command_end`, since a command may follow the brace directly, as in `{p}`.
          continue;
        case '}':
          if (--depth < 0) return sed_unread("a } without its {");
          break;
        case '=': case 'd': case 'D': case 'g': case 'G': case 'h': case 'H': case 'n': case 'N':
        case 'p': case 'P': case 'x': case 'z': case 'F':
          break;
        case 'l': case 'L': case 'q': case 'Q':
          // The number is optional: `q` and `q5` both pass.
          skip_blanks();
          while (!at_end() && is_sed_digit(peek())) ++i_;
          break;
        case 'a': case 'i': case 'c':
          skip_text();
          continue;
        case ':': case 'b': case 't': case 'T': case 'v':
          label();  // sed reads the next command right after it
          continue;
        case 'r': case 'R': case 'w': case 'W':
          skip_line();  // a file name, to the end of the line
          continue;
        case 'e':
          return sed_runs_a_command("the e command");
        case 's':
          r = substitution();
          if (!r || last_was_a_file_) {
            // Cleared for the next `s`, which may have no `w` flag.
            last_was_a_file_ = false;
            if (!r) return r;
            continue;
          }
          break;
        case 'y':
          r = transliteration();
          if (!r) return r;
          break;
        default:
          // Only the letters listed above are accepted, so a command this reader does not know is
          // refused instead of being passed over.
          return sed_unread(fmt::format("the command {:?}", command));
      }
      if (auto end = command_end(); !end) return end;
    }
    if (depth != 0) return sed_unread("a { without its }");
    return {};
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  bool at_end() const { return i_ >= s_.size(); }
  // Gives NUL past the end, so callers may compare the result with a character they expect without
  // testing for the end first.
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++i_;
  }
  void skip_line() {
    while (!at_end() && peek() != '\n') ++i_;
  }

  // After a command: blanks, then the end of the program or of the line, a ";", a "}" or
  // a comment.
  Result command_end() {
    skip_blanks();
    // The character found is left in place: the main loop needs to see a `}` to count it and a `#`
    // to skip its line.
    if (at_end() || peek() == '\n' || peek() == ';' || peek() == '}' || peek() == '#') return {};
    return sed_unread(fmt::format("{:?} after a command", peek()));
  }

  // a, i, c: their text runs to the end of the line, and on over lines that end in an
  // odd number of backslashes.
  void skip_text() {
    while (!at_end()) {
      std::size_t backslashes = 0;
      while (!at_end() && peek() != '\n') {
        // Any other character resets the count, so at the new line it holds only the trailing run.
        // One backslash continues the text; two are an escaped backslash and end it.
        backslashes = peek() == '\\' ? backslashes + 1 : 0;
        ++i_;
      }
      if (at_end() || backslashes % 2 == 0) return;
      ++i_;  // the new line the backslash continues onto
    }
  }

  // A label ends at a blank, a ";", a "}" or the end of the line.
  void label() {
    skip_blanks();
    while (!at_end() && !is_blank(peek()) && peek() != '\n' && peek() != ';' && peek() != '}') ++i_;
  }

  // Both addresses are optional, so success may mean that nothing was consumed. Accepts forms such
  // as `2,5`, `/x/,+3` and `/x/,~4`.
  Result addresses() {
    if (auto r = address(); !r) return r;
    skip_blanks();
    if (peek() != ',') return {};
    ++i_;
    skip_blanks();
    if (peek() == '+' || peek() == '~') {
      ++i_;
      if (!is_sed_digit(peek())) return sed_unread("an address step without its number");
      while (is_sed_digit(peek())) ++i_;
      return {};
    }
    return address();
  }

  Result address() {
    if (is_sed_digit(peek())) {
      while (is_sed_digit(peek())) ++i_;
      // The step form, as in `0~4`.
      if (peek() == '~') {
        ++i_;
        while (is_sed_digit(peek())) ++i_;
      }
      return {};
    }
    if (peek() == '$') {
      ++i_;
      return {};
    }
    if (peek() != '/' && peek() != '\\') return {};
    // With `\,x,` the backslash is dropped and the comma becomes the delimiter; with `/x/` the
    // slash itself does.
    if (peek() == '\\') ++i_;
    if (at_end() || peek() == '\n' || peek() == '\\') return sed_unread("an address without its delimiter");
    const char delimiter = s_[i_++];
    if (auto r = pattern(delimiter); !r) return r;
    while (peek() == 'I' || peek() == 'M') ++i_;
    return {};
  }

  // A regular expression up to its delimiter, which a bracket expression may not hold
  // (sed reads it there as part of the bracket; the reader refuses rather than follow).
  Result pattern(char delimiter) {
    while (!at_end()) {
      const char c = s_[i_++];
      if (c == delimiter) return {};
      if (c == '\n') return sed_unread("a new line inside a regular expression");
      if (c == '\\') {
        if (at_end()) break;
        // Passes over the escaped character unseen, so in `a\/b/` only the last slash ends the
        // expression.
        ++i_;
      } else if (c == '[') {
        if (auto r = bracket(delimiter); !r) return r;
      }
    }
    return sed_unread("a regular expression without its end");
  }

  // The rest of a bracket expression after its "[".
  Result bracket(char delimiter) {
    if (peek() == '^') ++i_;
    // A `]` standing first, or right after `^`, is a member of the set and does not close it:
    // `[]a]` ends at the second one.
    if (peek() == ']') ++i_;
    while (!at_end()) {
      const char c = s_[i_++];
      if (c == ']') return {};
      if (c == delimiter || c == '\n') return sed_unread("the delimiter inside a bracket expression");
      if (c == '\\' && peek() == ']') return sed_unread("a backslash before ] in a bracket expression");
      if (c == '[' && (peek() == ':' || peek() == '.' || peek() == '=')) {
        const char kind = s_[i_++];
        // In `[[:alpha:]]` this stops at the inner `:]`. Stepping over both characters keeps that
        // `]` from being taken for the end of the whole bracket.
        while (!at_end() && !(s_[i_] == kind && peek(1) == ']')) {
          if (s_[i_] == delimiter || s_[i_] == '\n') return sed_unread("the delimiter inside a bracket expression");
          ++i_;
        }
        if (at_end()) break;
        i_ += 2;
      }
    }
    return sed_unread("a bracket expression without its ]");
  }

  // A replacement text up to the delimiter.
  Result replacement(char delimiter) {
    while (!at_end()) {
      const char c = s_[i_++];
      if (c == delimiter) return {};
      if (c == '\n') return sed_unread("a new line inside a replacement");
      if (c == '\\') {
        if (at_end()) break;
        // A new line after a backslash is skipped here too, so a replacement may span lines when
        // each break is escaped.
        ++i_;
      }
    }
    return sed_unread("an s command without its end");
  }

  char delimiter() {
    // NUL stands for no usable delimiter, and both callers refuse on it.
    if (at_end() || peek() == '\n' || peek() == '\\') return '\0';
    return s_[i_++];
  }

  Result substitution() {
    const char d = delimiter();
    if (d == '\0') return sed_unread("an s command without its delimiter");
    // `pattern` consumes the middle delimiter, so `replacement` starts right after it: for
    // `s/a/b/` they take `a/` and then `b/`.
    if (auto r = pattern(d); !r) return r;
    if (auto r = replacement(d); !r) return r;
    while (!at_end()) {
      const char flag = peek();
      if (flag == 'e') return sed_runs_a_command("the e flag of s");
      if (flag == 'w') {
        skip_line();  // a file name, to the end of the line
        last_was_a_file_ = true;
        return {};
      }
      if (flag == 'g' || flag == 'p' || flag == 'i' || flag == 'I' || flag == 'm' || flag == 'M' || is_sed_digit(flag)) {
        ++i_;
        continue;
      }
      // An unknown flag is left unread, and `command_end` then refuses it unless it may follow a
      // command.
      break;
    }
    return {};
  }

  Result transliteration() {
    const char d = delimiter();
    if (d == '\0') return sed_unread("a y command without its delimiter");
    // Both halves are read as plain text, because brackets have no meaning in `y`: `y/[/(/` is
    // accepted, where `pattern` would look for a `]`.
    if (auto r = replacement(d); !r) return r;
    return replacement(d);
  }

  std::string_view s_;
  // The next character to read.
  std::size_t i_ = 0;
  // Set when `s` ended in a `w` flag, whose file name took the rest of the line.
  bool last_was_a_file_ = false;
};

}  // namespace

std::expected<void, ReadError> check_sed_program(std::string_view program) { return SedReader(program).read(); }

}  // namespace tool::shell
