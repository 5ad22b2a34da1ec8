#include "cli/shell/file_gate/path_glob.h"

#include <cstddef>

namespace tool::shell {

namespace {

// Decodes one character (an invalid byte counts as one).
char32_t next_char(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  if (at + length > text.size()) length = 1;
  char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      value = lead;
      break;
    }
    value = (value << 6) | (next & 0x3F);
  }
  at += length;
  return value;
}

// Matches a class at pattern[p] ("[" already consumed) against `c`; moves p past "]".
// False in `ok` for a malformed class.
bool match_class(std::string_view pattern, std::size_t& p, char32_t c, bool& ok) {
  ok = true;
  bool negated = false;
  if (p < pattern.size() && pattern[p] == '^') {
    negated = true;
    ++p;
  }
  bool matched = false;
  bool first = true;
  while (true) {
    if (p >= pattern.size()) {
      ok = false;
      return false;
    }
    if (pattern[p] == ']' && !first) {
      ++p;
      break;
    }
    first = false;
    if (pattern[p] == '\\') ++p;
    if (p >= pattern.size()) {
      ok = false;
      return false;
    }
    const char32_t low = next_char(pattern, p);
    char32_t high = low;
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      ++p;
      if (pattern[p] == '\\') ++p;
      if (p >= pattern.size()) {
        ok = false;
        return false;
      }
      high = next_char(pattern, p);
      if (high < low) {
        ok = false;
        return false;
      }
    }
    if (low <= c && c <= high) matched = true;
  }
  return matched != negated;
}

// A name's leading dot, which only a literal dot matches.
bool leading_dot(std::string_view path, std::size_t s) {
  return s < path.size() && path[s] == '.' && (s == 0 || path[s - 1] == '/');
}

// Matches one pattern element at pattern[p] against the character at path[s]; moves
// both on when it matches.
bool match_one(std::string_view pattern, std::size_t& p, std::string_view path, std::size_t& s) {
  if (s >= path.size()) return false;
  std::size_t pp = p;
  std::size_t ss = s;
  const char pc = pattern[pp];
  bool matched = false;
  if (pc == '?') {
    ++pp;
    matched = path[ss] != '/' && !leading_dot(path, ss);
    next_char(path, ss);
  } else if (pc == '[') {
    ++pp;
    const bool slash = path[ss] == '/';
    const bool dot = leading_dot(path, ss);
    const char32_t c = next_char(path, ss);
    bool ok = true;
    matched = match_class(pattern, pp, c, ok) && ok && !slash && !dot;
  } else {
    if (pc == '\\') ++pp;
    matched = next_char(pattern, pp) == next_char(path, ss);
  }
  if (!matched) return false;
  p = pp;
  s = ss;
  return true;
}

// Iterative, with a retry only from the last star: a star never crosses "/", so an
// earlier star could never make up for a later mismatch. Linear in practice. A star
// where a name starts with a dot fails, even as an empty match, as in the shell: a
// star before a name's first character can move on only past a "/", which it cannot.
bool match_whole(std::string_view pattern, std::string_view path) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_s = 0;
  while (s < path.size() || p < pattern.size()) {
    if (p < pattern.size() && pattern[p] == '*' && leading_dot(path, s)) return false;
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_p = p;
      star_s = s;
      continue;
    }
    if (p < pattern.size() && match_one(pattern, p, path, s)) continue;
    if (star_p == std::string_view::npos || star_s >= path.size() || path[star_s] == '/') return false;
    next_char(path, star_s);
    p = star_p;
    s = star_s;
  }
  return true;
}

}  // namespace

bool glob_is_well_formed(std::string_view pattern) {
  for (std::size_t p = 0; p < pattern.size();) {
    if (pattern[p] == '\\') {
      if (p + 1 >= pattern.size()) return false;
      p += 2;
      continue;
    }
    if (pattern[p] == '[') {
      ++p;
      bool ok = true;
      match_class(pattern, p, 0, ok);
      if (!ok) return false;
      continue;
    }
    ++p;
  }
  return true;
}

bool glob_matches(std::string_view pattern, std::string_view path) {
  return glob_is_well_formed(pattern) && match_whole(pattern, path);
}

}  // namespace tool::shell
