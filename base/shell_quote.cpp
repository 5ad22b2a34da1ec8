/*
 * Wraps text in single quotes: it's becomes 'it'\''s', closing and reopening around the escaped
 * quote.
 */
#include "base/shell_quote.h"

namespace base {

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace base
