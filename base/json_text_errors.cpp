/*
 * Finds where a read of JSON text failed and words the failure. Given the number of a parse event,
 * event_end parses the text again with a handler that counts events, stops at the wanted one and
 * notes how far a shared cursor has moved. The ends of numbers are measured in the text instead.
 * at_position turns such a byte offset into a line and column, and syntax_message swaps the
 * parser's own wording for a fixed set of texts.
 */
#include "base/json_text_errors.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace base::json::detail {

namespace {

// An input iterator over the text whose position lives outside it, so the replay can see
// how far the parser has read when each event arrives.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Takes the address of the caller's pointer, so every copy the parser makes moves the same
  // position; that pointer must outlive the iterators.
  explicit TrackingIterator(const char** cursor) : cursor_(cursor) {}
  reference operator*() const { return **cursor_; }
  TrackingIterator& operator++() {
    ++*cursor_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*cursor_;
    return before;
  }
  // Compares positions, not cursor addresses: the end iterator has a cursor of its own that stays
  // put, and input is over when the two pointers meet.
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return *a.cursor_ == *b.cursor_; }

 private:
  const char** cursor_;
};

// Comma and colon count here because number_end starts at the end of the previous event, and
// neither sign raises an event of its own.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the number token that starts after `from` (past separators). The parser reads
// one byte beyond a number before it reports it, so the replay's cursor is no guide there;
// the token is already known to be well formed, so following the grammar greedily is exact.
std::size_t number_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  const auto digits = [&] {
    while (i < text.size() && is_digit(text[i])) ++i;
  };
  while (i < text.size() && is_separator(text[i])) ++i;
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone in JSON, so no further digits are taken: `-0.5e+3` goes straight
  // on to the point.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    digits();
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    digits();
  }
  return i;
}

// Keys and closing brackets count as events too, so the number passed as `stop_at` must be counted
// the same way. Returning false from a callback makes the parser quit.
class Replay {
 public:
  Replay(std::string_view text, const char* const* cursor, std::size_t stop_at)
      : text_(text), cursor_(cursor), stop_at_(stop_at) {}

  std::size_t offset() const { return offset_; }

  bool null() { return token(); }
  bool boolean(bool) { return token(); }
  bool number_integer(std::int64_t) { return number(); }
  bool number_unsigned(std::uint64_t) { return number(); }
  bool number_float(double, const std::string&) { return number(); }
  bool string(std::string&) { return token(); }
  bool binary(nlohmann::json::binary_t&) { return token(); }
  bool start_object(std::size_t) { return token(); }
  bool key(std::string&) { return token(); }
  bool end_object() { return token(); }
  bool start_array(std::size_t) { return token(); }
  bool end_array() { return token(); }
  // The text broke before the wanted event, so offset_ keeps the end of the last event seen.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

 private:
  bool token() {
    offset_ = static_cast<std::size_t>(*cursor_ - text_.data());
    return ++events_ < stop_at_;
  }
  // In `[1,20]` the third event starts from offset 2, skips the comma and ends at 5, while the
  // cursor already stands at 6, past the bracket.
  bool number() {
    offset_ = number_end(text_, offset_);
    return ++events_ < stop_at_;
  }

  std::string_view text_;
  const char* const* cursor_;
  std::size_t stop_at_;
  std::size_t events_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace

// A number beyond the last event gives the end of that last event; 0 stops at the first event,
// just as 1 does.
std::size_t event_end(std::string_view text, std::size_t event) {
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  Replay replay(text, &cursor, event);
  try {
    nlohmann::json::sax_parse(TrackingIterator(&cursor), TrackingIterator(&end), &replay);
  } catch (const std::exception&) {
    // Only allocation can fail here; the offset reached so far is the best answer.
  }
  return replay.offset();
}

std::string at_position(std::string_view message, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view read = text.substr(0, offset);
  const auto line = 1 + std::count(read.begin(), read.end(), '\n');
  const auto last_newline = read.rfind('\n');
  const std::size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// Each result is a string literal, so it stays valid after the exception is gone.
std::string_view syntax_message(const nlohmann::json::exception& error) {
  constexpr int number_overflow = 406;
  if (error.id == number_overflow) return "number out of range";

  // The parser's text reads "... syntax error while parsing {context} - {detail}".
  const std::string_view what = error.what();
  std::string_view context;
  std::string_view detail;
  if (const auto at = what.find("while parsing "); at != std::string_view::npos) {
    context = what.substr(at + 14);
    // The first dash ends the context; later ones may come from the input that the parser quotes
    // in its detail.
    const auto dash = context.find(" - ");
    if (dash != std::string_view::npos) {
      detail = context.substr(dash + 3);
      context = context.substr(0, dash);
    }
  }
  // Broken strings and numbers are told apart before the context is looked at, since they can turn
  // up in a value as well as where a key or comma belongs.
  if (detail.starts_with("invalid string: ")) {
    detail.remove_prefix(16);
    if (detail.starts_with("missing closing quote")) return "EOF while parsing a string";
    if (detail.starts_with("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (detail.starts_with("ill-formed UTF-8") || detail.starts_with("surrogate")) return "invalid unicode code point";
    return "invalid escape";
  }
  if (detail.starts_with("invalid number")) return "invalid number";
  const bool at_end = detail.starts_with("unexpected end of input");
  if (context == "object key" || context == "object separator" || context == "object") {
    if (at_end) return "EOF while parsing an object";
    if (context == "object key") return "key must be a string";
    if (context == "object separator") return "expected `:`";
    return "expected `,` or `}`";
  }
  if (context == "array") return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
  return at_end ? "EOF while parsing a value" : "expected value";
}

}  // namespace base::json::detail
