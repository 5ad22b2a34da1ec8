/*
 * Turns policy text into a tree of Node values, and single texts back into YAML. parse rejects bad
 * bytes and tab indentation first, then lets yaml-cpp send events to Walk, which keeps a stack of
 * unfinished collections and throws Refused for syntax outside the accepted subset. parse catches
 * that and the library's exceptions and returns them as error texts. In the other direction,
 * scalar chooses between plain, block, single-quoted and double-quoted form by what the text
 * holds.
 */
#include "app/policy/policy_yaml.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include "base/ascii_case.h"
#include "base/control_text.h"
#include "base/utf8.h"

namespace app::policy::yaml {
namespace {

// Counts collections open at one time: the 64th still opens, one more inside it is refused.
constexpr std::size_t kMaxNesting = 64;

std::string at(std::size_t line, std::string_view what) { return "line " + std::to_string(line) + ": " + std::string(what); }

// A refusal raised from inside the walk; it ends the parse where it stands.
struct Refused {
  std::string message;
};

[[noreturn]] void refuse(const YAML::Mark& mark, std::string_view what) {
  // Marks count lines from 0 and messages from 1; a negative line means no position is known.
  throw Refused{mark.line >= 0 ? at(static_cast<std::size_t>(mark.line) + 1, what) : std::string(what)};
}

// OnScalar asks this of unquoted text only, so ~ is null and '~' is a text.
bool is_null_word(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Whether the quoted text opening at `at` has its closing quote.
bool quote_closes(std::string_view source, std::size_t at) {
  const char quote = source[at];
  for (std::size_t i = at + 1; i < source.size(); ++i) {
    if (quote == '"' && source[i] == '\\') {
      ++i;
    } else if (source[i] == quote) {
      // A double quote closes at once; a single one closes unless its twin follows, so 'it''s'
      // runs to its last mark.
      if (quote == '"' || i + 1 >= source.size() || source[i + 1] != '\'') return true;
      ++i;  // '' is a quote inside single quotes
    }
  }
  return false;
}

// Builds the Node tree from the library's events, refusing what the application does not
// read: anchors, aliases, tags, folded scalars, flow collections holding collections or
// members, keys that are not texts, and nesting deeper than any policy file needs.
class Walk final : public YAML::EventHandler {
 public:
  // `source` is only viewed and must outlive the walk. It has to be the very text the parser
  // reads, as OnScalar looks up mark.pos in it.
  explicit Walk(std::string_view source) : source_(source) {}

  std::optional<Node> take() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    no_anchor(mark, anchor);
    add(mark, Node{}, "");
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse(mark, "aliases are not supported"); }

  void OnAnchor(const YAML::Mark& mark, const std::string&) override { refuse(mark, "anchors are not supported"); }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    no_anchor(mark, anchor);
    // The library marks a plain scalar "?" and any other "!"; anything else was written.
    if (tag != "?" && tag != "!") refuse(mark, "tags are not supported");
    const bool plain = tag == "?";
    if (!plain && mark.pos >= 0 && static_cast<std::size_t>(mark.pos) < source_.size()) {
      const auto at_mark = static_cast<std::size_t>(mark.pos);
      if (source_[at_mark] == '>') refuse(mark, "folded scalars are not supported");
      // The library ends a quoted text that is never closed at the end of the input.
      if ((source_[at_mark] == '\'' || source_[at_mark] == '"') && !quote_closes(source_, at_mark)) {
        refuse(mark, "quoted text not closed");
      }
    }
    // The library reads the escapes \N and \_ as a bare byte, which is no UTF-8 text.
    if (!base::utf8::is_valid(value)) refuse(mark, "an escape read as no UTF-8 text (write \\u0085 or \\u00a0)");
    Node node;
    if (!plain || !is_null_word(value)) {
      node.kind = Node::Kind::scalar;
      node.text = value;
      node.plain = plain;
    }
    add(mark, std::move(node), value);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    open(mark, tag, anchor, style, Node::Kind::sequence);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    open(mark, tag, anchor, style, Node::Kind::mapping);
  }
  void OnMapEnd() override { close(); }

 private:
  // A collection that has begun and not ended; add fills its node and close hands it to the
  // parent.
  struct Frame {
    Node node;
    YAML::Mark mark;
    bool flow = false;
    std::optional<std::string> key;  // a mapping's key waiting for its value
  };

  static void no_anchor(const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) refuse(mark, "anchors are not supported");
  }

  void open(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor, YAML::EmitterStyle::value style,
            Node::Kind kind) {
    no_anchor(mark, anchor);
    if (tag != "?" && tag != "!" && !tag.empty()) refuse(mark, "tags are not supported");
    // Inside a flow collection only scalars may stand: [a, b] passes, [a, [b]] does not.
    if (!open_.empty() && open_.back().flow) refuse(mark, "unsupported flow item");
    // With no key waiting, the collection opening now would itself be the key. After this check,
    // close can count on a waiting key when it adds to a mapping.
    if (!open_.empty() && open_.back().node.kind == Node::Kind::mapping && !open_.back().key) {
      refuse(mark, "a key that is not a text");
    }
    // Each level is held here, not on the stack; the limit keeps the library's own
    // descent short too.
    if (open_.size() == kMaxNesting) refuse(mark, "nested too deeply");
    Frame frame{.node = Node{}, .mark = mark, .flow = style == YAML::EmitterStyle::Flow, .key = std::nullopt};
    frame.node.kind = kind;
    open_.push_back(std::move(frame));
  }

  void close() {
    Frame done = std::move(open_.back());
    // Popped before add, which takes open_.back() as the parent; the last one closed becomes
    // root_.
    open_.pop_back();
    add(done.mark, std::move(done.node), "");
  }

  // `key_text` is what the node says as a mapping's key: its text as written.
  void add(const YAML::Mark& mark, Node node, const std::string& key_text) {
    if (open_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& parent = open_.back();
    if (parent.node.kind == Node::Kind::sequence) {
      parent.node.items.push_back(std::move(node));
      return;
    }
    // Reached by the first key, so an empty {} is the one flow mapping that passes; format_servers
    // and format_text_lists write it for no content.
    if (parent.flow) refuse(mark, "flow mappings with members are not supported");
    // Keys and values arrive by turns through this one method: the first node is kept as the key,
    // the next becomes its value. Repeated keys are all kept in order, for the readers of the tree
    // to judge.
    if (!parent.key) {
      parent.key = key_text;
      return;
    }
    parent.node.members.emplace_back(std::move(*parent.key), std::move(node));
    parent.key.reset();
  }

  std::string_view source_;
  std::vector<Frame> open_;
  std::optional<Node> root_;
};

// Skips the library's own events for what follows the first document.
class Ignore final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// YAML forbids tabs in indentation; a line that starts with one is refused by its line.
std::optional<std::string> tab_in_indentation(std::string_view text) {
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line[first] == '\t') {
      // Two spaces, a tab and `key:` are refused, whereas a line that is otherwise blank or holds
      // only a comment passes.
      const auto content = line.find_first_not_of(" \t\r");
      if (content != std::string_view::npos && line[content] != '#') return at(number, "a tab in the indentation");
    }
  }
  return std::nullopt;
}

// Compared in lower case, so No is caught as well. Here it would stay a text, but other YAML
// readers may take it for a boolean, so scalar quotes it.
bool word_reads_as_other_type(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  static constexpr std::array<std::string_view, 13> kWords = {"true", "false", "yes", "no",  "on",   "off", "y",
                                                              "n",    "null",  "~",   ".inf", ".nan", "-.inf"};
  return std::ranges::find(kWords, lower) != kWords.end();
}

bool plain_safe(std::string_view text) {
  // A trailing space would be dropped on reading, and a trailing colon would make the text a key.
  if (text.empty() || text.back() == ' ' || text.back() == ':') return false;
  const unsigned char first = static_cast<unsigned char>(text.front());
  // Digits, dashes and quotes fail here, so 8080 and -x are written in quotes. ~ may start a path
  // such as ~/bin; alone it is caught by word_reads_as_other_type.
  if (!(std::isalpha(first) || first == '/' || first == '_' || first == '$' || first == '(' || first == '~' ||
        first >= 0x80)) {
    return false;
  }
  // A colon and space would split the text into key and value, and a space and # would begin a
  // comment.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  return !base::control_text::first_control(text);
}

std::string double_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A C1 control (U+0080 to U+009F, two bytes in UTF-8) is escaped too: a reader takes it
    // for no character of the document.
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[at + 1]) >= 0x80) {
      const auto low = static_cast<unsigned char>(text[++at]);
      out += "\\u00";
      out += kHex[low >> 4];
      out += kHex[low & 0xf];
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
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

// Only plain true and false in three spellings count; yes, on or a quoted 'true' give nothing,
// which server_of reports as an error.
std::optional<bool> Node::boolean() const {
  if (kind != Kind::scalar || !plain) return std::nullopt;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

std::expected<Node, std::string> parse(std::string_view text) {
  if (!base::utf8::is_valid(text)) return std::unexpected("not UTF-8 text");
  if (const auto control = base::control_text::first_control_in_document(text)) {
    return std::unexpected(at(control->line, "a control character (" + control->escaped + "), which YAML does not allow"));
  }
  // Left in, the byte order mark would hide a tab that starts the first line from the next check.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (auto tab = tab_in_indentation(text)) return std::unexpected(std::move(*tab));
  std::istringstream input{std::string(text)};
  try {
    YAML::Parser parser(input);
    Walk walk(text);
    // Text that is empty or holds only comments has no document and gives a null node.
    if (!parser.HandleNextDocument(walk)) return Node{};
    Ignore rest;
    // Read only to learn whether it exists, so Walk's refusals do not apply to it.
    if (parser.HandleNextDocument(rest)) return std::unexpected("more than one document");
    return walk.take().value_or(Node{});
  } catch (const Refused& refused) {
    return std::unexpected(refused.message);
  } catch (const YAML::Exception& error) {
    if (error.mark.is_null()) return std::unexpected(error.msg);
    return std::unexpected(at(static_cast<std::size_t>(error.mark.line) + 1, error.msg));
  }
}

// `indent` is the column of the key or item the text belongs to. The result has no final line
// break, so the caller adds it.
std::string scalar(std::string_view text, std::size_t indent) {
  if (text.find('\n') != std::string_view::npos) {
    // A leading space would be taken for part of the block's indentation. Tabs are excluded as
    // well: a line that begins with one would be refused by tab_in_indentation when read back.
    const bool clean = base::utf8::is_valid(text) && !text.starts_with(' ') && !text.starts_with('\n') &&
                       std::ranges::none_of(text, [](unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7f; }) &&
                       !base::control_text::first_control_in_document(text);
    // | reads back with one final line break and |- with none, so "a\nb\n" and "a\nb" have a block
    // form, while a text ending in two breaks goes to double quotes.
    const bool one_line_end = text.ends_with('\n') && !text.ends_with("\n\n");
    const bool no_line_end = !text.ends_with('\n');
    bool blank_lines_ok = true;
    std::size_t from = 0;
    while (from < text.size()) {
      const auto end = text.find('\n', from);
      const std::string_view piece = text.substr(from, end == std::string_view::npos ? end : end - from);
      if (!piece.empty() && piece.find_first_not_of(' ') == std::string_view::npos) blank_lines_ok = false;
      if (end == std::string_view::npos) break;
      from = end + 1;
    }
    if (clean && blank_lines_ok && (one_line_end || no_line_end)) {
      const std::string pad(indent + 2, ' ');
      std::string out = no_line_end ? "|-" : "|";
      // The final break is left to the | mark; kept here, it would add an empty line at the end.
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
  if (plain_safe(text) && !word_reads_as_other_type(text)) return std::string(text);
  // Single quotes need no escape but the doubled quote, it's giving 'it''s', so they are tried
  // before the double-quoted form.
  const bool printable = base::utf8::is_valid(text) && !base::control_text::first_control(text);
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
