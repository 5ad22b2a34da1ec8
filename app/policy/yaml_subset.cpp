/*
 * Turns policy text into a Node tree and turns single scalars back into text that reads the same.
 * parse() checks the encoding and cuts the input into Line records, then Parser walks them by
 * recursive descent, with indentation deciding where a block ends. Block structure is handled in
 * Parser, while whatever fits on the rest of one line goes to inline_value() and quoted(). Errors
 * travel up as strings through std::expected, and nothing is kept between calls. scalar() is the
 * reverse direction: its choice of style depends on what the reading half does with trimming,
 * blank lines and escapes, so change the two together.
 */
#include "app/policy/yaml_subset.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/ascii_case.h"
#include "base/utf8.h"

namespace app::policy::yaml {
namespace {

// A comment line is marked blank but keeps its text, because inside a literal block the same line
// is content. A line of spaces alone has empty text, so the spaces it held are known only from
// indent.
struct Line {
  std::size_t indent = 0;
  std::string text;  // after the indentation, line end removed
  std::size_t number = 0;
  bool blank = false;  // empty or only a comment
};

using Result = std::expected<Node, std::string>;

std::string at(std::size_t line, std::string_view what) { return "line " + std::to_string(line) + ": " + std::string(what); }

bool is_blank_or_comment(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string_view::npos || text[first] == '#';
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Skips blanks; true when nothing but a comment is left.
bool only_comment_left(std::string_view rest) {
  const auto first = rest.find_first_not_of(" \t");
  return first == std::string_view::npos || rest[first] == '#';
}

bool is_null_word(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// The plain flag decides more than booleans: an unquoted empty text, ~ or null becomes a null
// node, while '' or "null" in quotes stays a scalar with that text.
Node scalar_node(std::string text, bool plain) {
  if (plain && is_null_word(text)) return Node{};
  Node node;
  node.kind = Node::Kind::scalar;
  node.text = std::move(text);
  node.plain = plain;
  return node;
}

void append_utf8(std::string& out, std::uint32_t code) { base::utf8::append(out, static_cast<char32_t>(code)); }

// A quoted scalar at the start of `text`; `used` is set to the bytes it took.
std::expected<std::string, std::string> quoted(std::string_view text, std::size_t& used) {
  // The caller must have seen a quote character at the front, since front() on empty text is
  // undefined. On failure `used` is left as it was, so read it only after success.
  const char quote = text.front();
  std::string out;
  std::size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    if (quote == '\'' && c == '\'') {
      // Inside single quotes a doubled quote stands for one, so 'it''s' gives it's. Backslashes
      // have no special meaning there.
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      used = i + 1;
      return out;
    }
    if (quote == '"' && c == '"') {
      used = i + 1;
      return out;
    }
    if (quote == '"' && c == '\\') {
      // A backslash as the last character leaves the loop and is reported as an unclosed quote.
      // The continue statements in the switch below go on with the loop, past the line that would
      // copy c as well.
      if (i + 1 >= text.size()) break;
      const char e = text[i + 1];
      i += 2;
      switch (e) {
        case 'n': out += '\n'; continue;
        case 't': out += '\t'; continue;
        case 'r': out += '\r'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case '0': out += '\0'; continue;
        case '\\': out += '\\'; continue;
        case '"': out += '"'; continue;
        case '/': out += '/'; continue;
        case ' ': out += ' '; continue;
        case 'x':
        case 'u':
        case 'U': {
          // The digits give a code point, not a raw byte: \x41 is 4 * 16 + 1 = 65, the letter A. i
          // already stands after the escape letter, and the length check below keeps text[i + d]
          // inside the text.
          const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (i + digits > text.size()) return std::unexpected("short escape");
          std::uint32_t code = 0;
          for (std::size_t d = 0; d < digits; ++d) {
            const char h = text[i + d];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return std::unexpected("bad escape");
            code = code * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                                   : std::tolower(h) - 'a' + 10);
          }
          i += digits;
          append_utf8(out, code);
          continue;
        }
        default:
          return std::unexpected(std::string("unknown escape \\") + e);
      }
    }
    out += c;
    ++i;
  }
  return std::unexpected("quoted text not closed on its line");
}

// Asked for whole values, flow items and plain keys alike. The literal marker | is not listed,
// because value_after() hands it to literal() first.
bool refused_start(char c) { return c == '&' || c == '*' || c == '!' || c == '%' || c == '@' || c == '`' || c == '>'; }

// A value written on the rest of a line (never a block scalar or a nested block).
Result inline_value(std::string_view text, std::size_t line) {
  text = trim_end(text);
  if (text.empty() || text.front() == '#') return Node{};
  const char first = text.front();
  if (first == '\'' || first == '"') {
    std::size_t used = 0;
    auto value = quoted(text, used);
    if (!value) return std::unexpected(at(line, value.error()));
    if (!only_comment_left(text.substr(used))) return std::unexpected(at(line, "text after a quoted value"));
    // Not plain, so a quoted "true" stays text and boolean() gives no answer for it.
    return scalar_node(std::move(*value), false);
  }
  if (first == '[') {
    Node sequence;
    sequence.kind = Node::Kind::sequence;
    std::size_t i = 1;
    while (true) {
      while (i < text.size() && text[i] == ' ') ++i;
      if (i >= text.size()) return std::unexpected(at(line, "flow sequence not closed on its line"));
      // Accepts [] and [ ] as a sequence without items. Once an item has been read, the closing
      // bracket is taken by the check after the item instead.
      if (text[i] == ']' && sequence.items.empty()) {
        ++i;
        break;
      }
      const char c = text[i];
      if (c == '\'' || c == '"') {
        std::size_t used = 0;
        auto value = quoted(text.substr(i), used);
        if (!value) return std::unexpected(at(line, value.error()));
        sequence.items.push_back(scalar_node(std::move(*value), false));
        i += used;
      } else {
        if (c == '[' || c == '{' || refused_start(c)) return std::unexpected(at(line, "unsupported flow item"));
        // A plain item runs to the next comma or bracket, so [a, 'b, c'] has two items: the comma
        // in the second is covered by its quotes and never searched for here.
        const auto end = text.find_first_of(",]", i);
        if (end == std::string_view::npos) return std::unexpected(at(line, "flow sequence not closed on its line"));
        const std::string_view item = trim_end(text.substr(i, end - i));
        // YAML would read these as a one-pair mapping or the start of a comment, not as item text.
        if (item.find(": ") != std::string_view::npos || item.find(" #") != std::string_view::npos) {
          return std::unexpected(at(line, "unsupported flow item"));
        }
        sequence.items.push_back(scalar_node(std::string(item), true));
        i = end;
      }
      while (i < text.size() && text[i] == ' ') ++i;
      if (i >= text.size()) return std::unexpected(at(line, "flow sequence not closed on its line"));
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return std::unexpected(at(line, "expected , or ] in a flow sequence"));
      ++i;
    }
    if (!only_comment_left(text.substr(i))) return std::unexpected(at(line, "text after a flow sequence"));
    return sequence;
  }
  if (first == '{') {
    // Blanks between the braces are allowed, so {} and { } both give an empty mapping.
    const auto close = text.find_first_not_of(' ', 1);
    if (close == std::string_view::npos || text[close] != '}' || !only_comment_left(text.substr(close + 1))) {
      return std::unexpected(at(line, "flow mappings with members are not supported"));
    }
    Node mapping;
    mapping.kind = Node::Kind::mapping;
    return mapping;
  }
  if (refused_start(first) || first == '|' || first == ']' || first == '}' || first == ',') {
    return std::unexpected(at(line, "unsupported value"));
  }
  std::string_view plain = text;
  // A # starts a comment only after a space: a#b is kept whole, while a #b is cut to a.
  if (const auto comment = plain.find(" #"); comment != std::string_view::npos) plain = trim_end(plain.substr(0, comment));
  if (plain.find(": ") != std::string_view::npos || plain.ends_with(':')) {
    return std::unexpected(at(line, "a mapping where a single value was expected"));
  }
  return scalar_node(std::string(plain), true);
}

// One cursor, i_, is shared by all the methods and only moves forward. A method that reads a block
// leaves it on the first line it did not take, and the caller decides whether that line belongs
// there. Use a Parser for one document() call.
class Parser {
 public:
  explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  Result document() {
    skip_blank();
    if (i_ < lines_.size() && lines_[i_].indent == 0 && trim_end(lines_[i_].text) == "---") {
      ++i_;
      skip_blank();
    }
    if (i_ >= lines_.size()) return Node{};
    const Line& first = lines_[i_];
    // The root may be indented; its first line sets the column the other root entries must keep.
    Result root = starts_block(first.text) ? block(first.indent) : single_line_root();
    if (!root) return root;
    skip_blank();
    // Blocks stop quietly at a line that is not theirs, so this is where leftovers surface, such
    // as a "- b" entry at the same column after "a: 1".
    if (i_ < lines_.size()) return std::unexpected(at(lines_[i_].number, "unexpected text (a second document?)"));
    return root;
  }

 private:
  static bool is_sequence_entry(std::string_view text) { return text == "-" || text.starts_with("- "); }

  // Where a key's colon ends: the index just past ':' when `text` starts a mapping entry.
  static std::optional<std::size_t> key_end(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '\'' || text.front() == '"') {
      std::size_t used = 0;
      // An unclosed or malformed quote means "not a key" here; the detailed message is lost unless
      // inline_value() reads the same text again.
      if (!quoted(text, used)) return std::nullopt;
      std::size_t j = used;
      while (j < text.size() && text[j] == ' ') ++j;
      if (j < text.size() && text[j] == ':' && (j + 1 == text.size() || text[j + 1] == ' ')) return j + 1;
      return std::nullopt;
    }
    if (text.front() == '#' || text.front() == '[' || text.front() == '{' || refused_start(text.front())) return std::nullopt;
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (text[j] == ' ' && j + 1 < text.size() && text[j + 1] == '#') return std::nullopt;
      if (text[j] == ':' && (j + 1 == text.size() || text[j + 1] == ' ')) return j + 1;
    }
    return std::nullopt;
  }

  static bool starts_block(std::string_view text) { return is_sequence_entry(text) || key_end(text).has_value(); }

  void skip_blank() {
    while (i_ < lines_.size() && lines_[i_].blank) ++i_;
  }

  // Takes exactly one line. A scalar that goes on below it is refused by document() as unexpected
  // text.
  Result single_line_root() {
    const Line& line = lines_[i_++];
    if (line.text.starts_with("|")) return std::unexpected(at(line.number, "unsupported top-level value"));
    return inline_value(line.text, line.number);
  }

  Result block(std::size_t indent) {
    // Each level is a call deeper: a hostile file must not exhaust the stack.
    if (depth_ == kMaxNesting) return std::unexpected(at(lines_[i_].number, "nested too deeply"));
    ++depth_;
    // i_ must be on a non-blank line here. The counter goes down again on failure too, since
    // errors come back as values.
    Result node = is_sequence_entry(lines_[i_].text) ? sequence(indent) : mapping(indent);
    --depth_;
    return node;
  }

  // The value after "key:" or "- " whose inline part is `rest`, on line `number`, in a
  // structure at `indent`.
  Result value_after(std::string_view rest, std::size_t indent, std::size_t number, bool in_mapping) {
    // i_ is already past the key's line. The literal case must come before skip_blank(), which
    // would throw away leading blank lines and # lines that belong to the literal's text.
    const auto first = rest.find_first_not_of(' ');
    if (first != std::string_view::npos && rest[first] != '#') {
      const std::string_view value = rest.substr(first);
      if (value.front() == '|') return literal(value, indent, number);
      return inline_value(value, number);
    }
    skip_blank();
    if (i_ >= lines_.size()) return Node{};
    const Line& next = lines_[i_];
    // A deeper line must open a mapping or sequence. A scalar alone on the line below its key ends
    // in mapping()'s "expected a key".
    if (next.indent > indent) return block(next.indent);
    // A mapping's sequence value may sit at the key's own indentation.
    if (in_mapping && next.indent == indent && is_sequence_entry(next.text)) return sequence(indent);
    // The next line belongs to an outer level or is the next sibling, so the value is null: in
    // "a:" followed by "b: 1", a is null.
    return Node{};
  }

  // Reads entries that start exactly at `indent`. A shallower line ends the mapping. Repeated keys
  // are appended as they come, so the first and later ones both remain in members.
  Result mapping(std::size_t indent) {
    Node node;
    node.kind = Node::Kind::mapping;
    while (true) {
      skip_blank();
      if (i_ >= lines_.size()) break;
      const Line& line = lines_[i_];
      if (line.indent < indent) break;
      // By now the previous value has taken every line it can, so a deeper line is a stray. This
      // also refuses plain values continued over several lines.
      if (line.indent > indent) return std::unexpected(at(line.number, "unexpected indentation"));
      if (is_sequence_entry(line.text)) break;  // the caller's sequence goes on
      const auto end = key_end(line.text);
      if (!end) return std::unexpected(at(line.number, "expected a key"));
      std::string key;
      const std::string_view head = std::string_view(line.text).substr(0, *end - 1);
      if (!head.empty() && (head.front() == '\'' || head.front() == '"')) {
        std::size_t used = 0;
        // Dereferenced without a check because key_end() has already read this same quoted text
        // with success, and head still holds its closing quote.
        key = *quoted(head, used);
      } else {
        key = std::string(trim_end(head));
      }
      const std::string rest = line.text.substr(*end);
      const std::size_t number = line.number;
      ++i_;
      auto value = value_after(rest, indent, number, true);
      if (!value) return value;
      node.members.emplace_back(std::move(key), std::move(*value));
    }
    return node;
  }

  // Ends without an error at a line that is not an entry. That is needed when the sequence sits at
  // its key's own column: the next key at that column goes back to the waiting mapping().
  Result sequence(std::size_t indent) {
    Node node;
    node.kind = Node::Kind::sequence;
    while (true) {
      skip_blank();
      if (i_ >= lines_.size()) break;
      Line& line = lines_[i_];
      if (line.indent < indent || !is_sequence_entry(line.text)) break;
      if (line.indent > indent) return std::unexpected(at(line.number, "unexpected indentation"));
      const std::string_view after = std::string_view(line.text).substr(1);
      const auto first = after.find_first_not_of(' ');
      if (first != std::string_view::npos && after[first] != '#' && starts_block(after.substr(first))) {
        // "- key: value" or "- - item": the entry's block starts on this very line.
        line.indent = indent + 1 + first;
        // The line is rewritten in place and i_ stays on it, so block() reads it again without its
        // dash. With "- key: v" at column 2, first is 1 and the new indent is 2 + 1 + 1 = 4, the
        // column where further keys of this entry must stand. The new string is built before the
        // assignment, as `after` points into the old text.
        line.text = std::string(after.substr(first));
        auto item = block(line.indent);
        if (!item) return item;
        node.items.push_back(std::move(*item));
        continue;
      }
      const std::size_t number = line.number;
      ++i_;
      auto item = value_after(after, indent, number, false);
      if (!item) return item;
      node.items.push_back(std::move(*item));
    }
    return node;
  }

  // "|", "|-" or "|+" and the more-indented lines after it.
  Result literal(std::string_view header, std::size_t indent, std::size_t number) {
    header = trim_end(header);
    char chomp = ' ';
    if (header.size() >= 2 && (header[1] == '-' || header[1] == '+')) chomp = header[1];
    // Anything else in the header is refused, including an indentation digit such as |2.
    if (!only_comment_left(header.substr(chomp == ' ' ? 1 : 2))) return std::unexpected(at(number, "unsupported block scalar header"));
    std::vector<std::string> body;
    std::optional<std::size_t> block_indent;
    while (i_ < lines_.size()) {
      const Line& line = lines_[i_];
      // Tests the text, not the blank flag, so # lines deep enough are kept as content. Lines of
      // spaces count as empty whatever their width.
      const bool empty = line.text.empty();
      if (!empty && line.indent <= indent) break;
      if (!empty) {
        if (!block_indent) block_indent = line.indent;
        if (line.indent < *block_indent) return std::unexpected(at(line.number, "block scalar line indented less than its first"));
        // The first non-empty line sets the margin and extra indentation is given back as spaces:
        // with a margin of 4, a line at 6 starts with two spaces.
        body.push_back(std::string(line.indent - *block_indent, ' ') + line.text);
      } else {
        body.emplace_back();
      }
      ++i_;
    }
    // Trailing empty lines are counted apart because the header decides their fate. For "a" and
    // two empty lines, | gives a and one line break, |- gives a alone, and |+ gives a and 2 + 1 =
    // 3 line breaks.
    std::size_t trailing = 0;
    while (!body.empty() && body.back().empty()) {
      body.pop_back();
      ++trailing;
    }
    std::string text;
    for (std::size_t k = 0; k < body.size(); ++k) {
      if (k > 0) text += '\n';
      text += body[k];
    }
    if (!body.empty() && chomp == ' ') text += '\n';
    if (chomp == '+') text += std::string(trailing + (body.empty() ? 0 : 1), '\n');
    return scalar_node(std::move(text), false);
  }

  // The 65th block() inside another is refused.
  static constexpr std::size_t kMaxNesting = 64;

  std::vector<Line> lines_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
};

// Wider than what parse() itself converts: yes, on or y come back from it as text, but other YAML
// readers may take them as booleans. Letter case is ignored, so Yes gets quotes too.
bool word_reads_as_other_type(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  static constexpr std::array<std::string_view, 13> kWords = {"true", "false", "yes", "no",  "on",   "off", "y",
                                                              "n",    "null",  "~",   ".inf", ".nan", "-.inf"};
  return std::ranges::find(kWords, lower) != kWords.end();
}

// Digits, signs and dots are missing from the allowed first characters, so 42, -1 or "- x" get
// quotes. A space at the end would be trimmed on reading, and a colon at the end would look like a
// key.
bool plain_safe(std::string_view text) {
  if (text.empty() || text.back() == ' ' || text.back() == ':') return false;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (!(std::isalpha(first) || first == '/' || first == '_' || first == '$' || first == '(' || first == '~' ||
        first >= 0x80)) {
    return false;
  }
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  return std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Writes only escapes that quoted() understands. The loop variable is unsigned, so bytes from 0x80
// up pass the control test and are copied unchanged.
std::string double_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Two hex digits, high half first: byte 0x1B becomes \x1B.
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

Node::Node() = default;

// Only these three spellings of each word count. Mixed forms such as tRUE, and yes or on, give
// nullopt, as do quoted words.
std::optional<bool> Node::boolean() const {
  if (kind != Kind::scalar || !plain) return std::nullopt;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

std::expected<Node, std::string> parse(std::string_view text) {
  if (!base::utf8::is_valid(text)) return std::unexpected("not UTF-8 text");
  // The byte order mark would otherwise become part of the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Line> lines;
  std::size_t number = 0;
  bool seen_content = false;  // a "---" may open the document, not start a second one
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    Line line;
    line.number = number;
    line.indent = raw.find_first_not_of(' ');
    if (line.indent == std::string_view::npos) {
      line.indent = raw.size();
      line.blank = true;
      lines.push_back(std::move(line));
      continue;
    }
    line.text = std::string(raw.substr(line.indent));
    // Comment lines are marked here but still stored, so literal() can use them, and they may be
    // indented with tabs after the first space-free column without meeting the next check only if
    // they begin with #.
    line.blank = is_blank_or_comment(raw);
    if (!line.blank && line.text.front() == '\t') return std::unexpected(at(number, "a tab in the indentation"));
    // Looks at column 0 alone, so an indented --- inside a literal block is content. The first ---
    // passes, even after comments, and document() steps over it.
    if (!line.blank && line.indent == 0 && (line.text.starts_with("...") || (seen_content && line.text.starts_with("---")))) {
      return std::unexpected(at(number, "more than one document"));
    }
    if (!line.blank) seen_content = true;
    lines.push_back(std::move(line));
  }
  return Parser(std::move(lines)).document();
}

std::string scalar(std::string_view text, std::size_t indent) {
  if (text.find('\n') != std::string_view::npos) {
    // A leading space would be lost, because literal() takes the first line's indentation as the
    // margin. Control characters have no escape in a literal block, so they call for double
    // quotes.
    const bool clean = base::utf8::is_valid(text) && !text.starts_with(' ') && !text.starts_with('\n') &&
                       std::ranges::none_of(text, [](unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7f; });
    const bool one_line_end = text.ends_with('\n') && !text.ends_with("\n\n");
    const bool no_line_end = !text.ends_with('\n');
    bool blank_lines_ok = true;
    std::size_t from = 0;
    while (from < text.size()) {
      const auto end = text.find('\n', from);
      const std::string_view piece = text.substr(from, end == std::string_view::npos ? end : end - from);
      // parse() drops the content of a line made of spaces, so such a line would come back empty.
      // Text holding one is double-quoted.
      if (!piece.empty() && piece.find_first_not_of(' ') == std::string_view::npos) blank_lines_ok = false;
      if (end == std::string_view::npos) break;
      from = end + 1;
    }
    if (clean && blank_lines_ok && (one_line_end || no_line_end)) {
      // Two columns deeper than the owner, as literal() stops at a line that is not deeper than
      // it. At indent 2, a, an empty line and b are written as "    a", a bare line break and "
      // b".
      const std::string pad(indent + 2, ' ');
      std::string out = no_line_end ? "|-" : "|";
      // The final line break is left out because the | header puts it back on reading. Text ending
      // in two or more never gets here.
      std::string_view rest = no_line_end ? text : text.substr(0, text.size() - 1);
      while (true) {
        const auto end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        out += '\n';
        if (!piece.empty()) out += pad + std::string(piece);
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
      }
      return out;
    }
    return double_quoted(text);
  }
  // From here on the text has no line break. Plain comes first, then single quotes, where it's
  // becomes 'it''s' and empty text becomes '', which keeps it from reading as null. Double quotes
  // are left for text that needs escapes.
  if (plain_safe(text) && !word_reads_as_other_type(text)) return std::string(text);
  const bool printable = base::utf8::is_valid(text) &&
                         std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (printable) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }
  return double_quoted(text);
}

}  // namespace app::policy::yaml
