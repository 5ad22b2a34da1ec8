/*
 * Scans an awk program from left to right with one cursor and stops at the first thing it refuses.
 * read() picks a branch by the current character, and hands strings and regular expressions to
 * string() and regex(), which move the same cursor past the closing mark, so that a | or the word
 * system inside them is not taken for code. One flag carried between tokens decides whether a
 * slash divides or opens a regular expression.
 */
#include "cli/shell/exec_gate/awk_program.h"

#include <fmt/format.h>

#include "cli/shell/exec_gate/option_words.h"

namespace tool::shell {

namespace {

using Result = std::expected<void, ReadError>;

std::unexpected<ReadError> awk_runs_a_command(std::string_view what) {
  return read_refusal(fmt::format("the awk program runs a command ({})", what));
}

std::unexpected<ReadError> awk_unread(std::string_view what) {
  return read_refusal(fmt::format("the awk program is not read by the exec gate ({})", what));
}

bool is_awk_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_awk_digit(char c) { return c >= '0' && c <= '9'; }
bool is_awk_name_char(char c) { return is_awk_name_start(c) || is_awk_digit(c); }

// Words after which awk reads a "/" as the start of a regular expression, not a division.
bool awk_expects_an_operand(std::string_view keyword) {
  return one_of(keyword, {"print", "printf", "return", "in", "do", "else", "case"});
}

class AwkReader {
 public:
  explicit AwkReader(std::string_view text) : s_(text) {}

  Result read() {
    // Whether the last token ends an operand, after which "/" divides.
    bool after_operand = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\\' && peek(1) == '\n') {
        // A continued line keeps after_operand as it was, while a bare new line clears it, so a
        // slash that starts the next line opens a regular expression.
        i_ += 2;
      } else if (c == '\n') {
        ++i_;
        after_operand = false;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '"') {
        if (auto r = string(); !r) return r;
        after_operand = true;
      } else if (c == '/' && !after_operand) {
        if (auto r = regex(); !r) return r;
        after_operand = true;
      } else if (is_awk_name_start(c)) {
        const std::size_t from = i_;
        while (i_ < s_.size() && is_awk_name_char(s_[i_])) ++i_;
        const std::string_view name = s_.substr(from, i_ - from);
        // The whole name is compared, so system2 passes, and the name alone is enough, with or
        // without a parenthesis after it.
        if (name == "system") return awk_runs_a_command("system()");
        // In `n / 2` the name leaves an operand and the slash divides; in `print /x/` it opens a
        // regular expression.
        after_operand = !awk_expects_an_operand(name);
      } else if (is_awk_digit(c) || (c == '.' && is_awk_digit(peek(1)))) {
        while (i_ < s_.size() && (is_awk_name_char(s_[i_]) || s_[i_] == '.')) ++i_;
        after_operand = true;
      } else if (c == '|') {
        if (peek(1) != '|') return awk_runs_a_command(peek(1) == '&' ? "|&" : "a pipe |");
        i_ += 2;
        after_operand = false;
      } else if (c == '@') {
        return awk_unread("gawk's @ forms: @load, @include, indirect calls");
      } else if (c == ')' || c == ']') {
        ++i_;
        after_operand = true;
      } else if ((c == '+' || c == '-') && peek(1) == c) {
        i_ += 2;
        after_operand = true;  // x++ / 2 divides
      } else if (std::string_view("{}()[;,!~?:=<>+-*%^&$/").find(c) != std::string_view::npos) {
        ++i_;
        after_operand = false;
      } else {
        return awk_unread(fmt::format("the character {:?}", c));
      }
    }
    return {};
  }

 private:
  // Past the end it gives a NUL, which matches none of the characters compared with it, so callers
  // need no bounds check.
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  Result string() {
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c == '\n') return awk_unread("a new line inside a string");
      // Skips the escaped character, so \" does not end the string and a backslash before a new
      // line continues it.
      if (c == '\\') ++i_;
    }
    return awk_unread("a string without its end");
  }

  // A regular expression between slashes; one whose bracket expression holds a slash or
  // a new line is refused, as the awks do not agree where it ends.
  Result regex() {
    bool in_bracket = false;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\n') return awk_unread("a new line inside a regular expression");
      if (c == '\\') {
        ++i_;
        continue;
      }
      if (in_bracket) {
        if (c == ']') in_bracket = false;
        if (c == '/') return awk_unread("a / inside a bracket expression");
        continue;
      }
      if (c == '[') {
        in_bracket = true;
        // A ] right after [ or [^ is a member, not the end: in `/[^]a]/` the cursor goes from 1 to
        // 3, and the ] at 5 closes the bracket.
        if (peek(1) == '^') ++i_;
        if (peek(1) == ']') ++i_;
      } else if (c == '/') {
        ++i_;
        return {};
      }
    }
    return awk_unread("a regular expression without its end");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::expected<void, ReadError> check_awk_program(std::string_view program) { return AwkReader(program).read(); }

}  // namespace tool::shell
