/*
 * Reads a small, plain subset of git's configuration syntax and lists its settings as text, or
 * gives up on the whole text at the first thing outside that subset. It works line by line: a
 * section header sets the prefix, and the settings after it are appended under that prefix.
 * Nothing is guessed, so quoted values, escapes and trailing comments all end in no answer.
 */
#include "cli/shell/confinement/git_config_text.h"

#include <algorithm>
#include <string>

#include "base/ascii_case.h"

namespace tool::shell {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_printable(char c) { return c >= 0x20 && c <= 0x7e; }
char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view without_leading_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

// `[name]` or `[name "subsection"]` (then only blanks) as the prefix its keys get, or nothing.
std::optional<std::string> section_of(std::string_view line) {
  std::size_t at = 1;  // past '['
  std::string section;
  while (at < line.size() && (is_letter(line[at]) || is_digit(line[at]) || line[at] == '-' || line[at] == '.')) {
    section += lowered(line[at++]);
  }
  if (section.empty() || at >= line.size()) return std::nullopt;
  if (line[at] == ' ') {
    if (++at >= line.size() || line[at++] != '"') return std::nullopt;
    const auto start = at;
    while (at < line.size() && line[at] != '"' && line[at] != '\\') ++at;
    // An empty subsection or one with a backslash is refused, so no escape needs decoding. Unlike
    // the section name, the subsection keeps its case.
    if (at == start || at >= line.size() || line[at] != '"') return std::nullopt;
    section += '.';
    section.append(line.substr(start, at - start));
    ++at;
  }
  if (at >= line.size() || line[at++] != ']') return std::nullopt;
  if (!without_leading_blanks(line.substr(at)).empty()) return std::nullopt;
  return section;
}

// `key`, `key =` or `key = value` listed below `section`, or false when outside the grammar.
bool list_setting(std::string_view line, const std::string& section, std::string& listing) {
  std::size_t at = 0;
  std::string key;
  while (at < line.size() && (is_letter(line[at]) || is_digit(line[at]) || line[at] == '-')) {
    key += lowered(line[at++]);
  }
  auto rest = without_leading_blanks(line.substr(at));
  listing += section;
  listing += '.';
  listing += key;
  // A key without `=` gets no newline before its NUL, which keeps it distinct from `key =`, whose
  // value is empty.
  if (rest.empty()) {
    listing += '\0';
    return true;
  }
  if (rest.front() != '=') return false;
  rest = without_leading_blanks(rest.substr(1));
  listing += '\n';
  std::size_t blanks = 0;
  for (const char c : rest) {
    if (c == '"' || c == '\\' || c == '#' || c == ';') return false;
    if (is_blank(c)) {
      ++blanks;
      continue;
    }
    // Blanks are written only once another character follows, so trailing ones drop out; a tab
    // inside a value comes out as a space.
    listing.append(blanks, ' ');
    blanks = 0;
    listing += c;
  }
  listing += '\0';
  return true;
}

}  // namespace

std::optional<std::string> plain_config_listing(std::string_view text) {
  std::string listing;
  std::optional<std::string> section;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto whole_line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    for (const char c : whole_line) {
      // This also refuses carriage returns and bytes outside ASCII, even in comment lines.
      if (!is_printable(c) && c != '\t') return std::nullopt;
    }
    const auto line = without_leading_blanks(whole_line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      section = section_of(line);
      if (!section) return std::nullopt;
      continue;
    }
    if (!section || !is_letter(line.front()) || !list_setting(line, *section, listing)) return std::nullopt;
  }
  return listing;
}

// Only `text` is lowered, so `word` must be given in lower case to be found.
bool text_mentions(std::string_view text, std::string_view word) {
  return base::ascii_lower(text).find(word) != std::string::npos;
}

}  // namespace tool::shell
