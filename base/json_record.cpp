// The two readers: a JSON text through the SAX parser, and an already parsed value through
// a walk; both only turn their source into events for the one Decoder.
#include "base/json_record.h"

#include <cstdint>
#include <exception>

#include <fmt/format.h>

#include "base/json_decoder.h"
#include "base/json_text_errors.h"

namespace base::json::detail {

namespace {

// A parsed value may store 5 as a signed integer. Sorting by sign here keeps Type::negative
// strictly below zero, so the decoder checks 5 against the same limit whichever reader sent it.
Scalar integer_scalar(std::int64_t value) {
  if (value < 0) return {.type = Scalar::Type::negative, .negative = value};
  return {.type = Scalar::Type::non_negative, .non_negative = static_cast<std::uint64_t>(value)};
}

// Adapts the parser's SAX callbacks to the decoder and returns its answer, so a refused event
// stops the parse. Each event is counted before it is passed on; the count thus includes the
// refused one, and event_end can later find its place in the text.
class TextEvents {
 public:
  explicit TextEvents(Decoder& decoder) : decoder_(decoder) {}

  std::size_t events() const { return events_; }
  bool syntax_failed() const { return syntax_failed_; }
  std::size_t syntax_offset() const { return syntax_offset_; }
  std::string_view syntax_text() const { return syntax_text_; }

  bool null() {
    Scalar scalar{.type = Scalar::Type::null};
    ++events_;
    return decoder_.value(scalar);
  }
  bool boolean(bool value) {
    Scalar scalar{.type = Scalar::Type::boolean, .boolean = value};
    ++events_;
    return decoder_.value(scalar);
  }
  bool number_integer(std::int64_t value) {
    Scalar scalar = integer_scalar(value);
    ++events_;
    return decoder_.value(scalar);
  }
  bool number_unsigned(std::uint64_t value) {
    Scalar scalar{.type = Scalar::Type::non_negative, .non_negative = value};
    ++events_;
    return decoder_.value(scalar);
  }
  // The literal is borrowed from the parser and is good only during this call, so the decoder has
  // to copy what it keeps.
  bool number_float(double value, const std::string& literal) {
    Scalar scalar{.type = Scalar::Type::floating, .floating = value, .literal = &literal};
    ++events_;
    return decoder_.value(scalar);
  }
  bool string(std::string& value) {
    Scalar scalar{.type = Scalar::Type::string, .text = &value};
    ++events_;
    return decoder_.value(scalar);
  }
  // Required by the SAX interface; JSON text has no byte arrays.
  bool binary(nlohmann::json::binary_t&) {
    ++events_;
    return decoder_.unreadable("byte array");
  }
  bool start_object(std::size_t) {
    ++events_;
    return decoder_.start_object();
  }
  bool key(std::string& key) {
    ++events_;
    return decoder_.key(key);
  }
  bool end_object() {
    ++events_;
    return decoder_.end_object();
  }
  bool start_array(std::size_t) {
    ++events_;
    return decoder_.start_array();
  }
  bool end_array() {
    ++events_;
    return decoder_.end_array();
  }

  // Called by the parser for its own errors, not when the decoder refuses an event. That
  // difference lets read_text_into tell a syntax error from a value that does not fit.
  bool parse_error(std::size_t offset, const std::string&, const nlohmann::json::exception& error) {
    syntax_offset_ = offset;
    syntax_text_ = syntax_message(error);
    syntax_failed_ = true;
    return false;
  }

 private:
  Decoder& decoder_;
  std::size_t events_ = 0;
  bool syntax_failed_ = false;
  std::size_t syntax_offset_ = 0;
  std::string_view syntax_text_;
};

// Recurses once per nested container. start_array and start_object enforce the depth limit before
// any child is visited, which also bounds this recursion. Strings and keys are copied because the
// decoder may move from them while the source is const.
bool walk(const nlohmann::json& value, Decoder& decoder) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: {
      Scalar scalar{.type = Scalar::Type::null};
      return decoder.value(scalar);
    }
    case Type::boolean: {
      Scalar scalar{.type = Scalar::Type::boolean, .boolean = value.get<bool>()};
      return decoder.value(scalar);
    }
    case Type::number_integer: {
      Scalar scalar = integer_scalar(value.get<std::int64_t>());
      return decoder.value(scalar);
    }
    case Type::number_unsigned: {
      Scalar scalar{.type = Scalar::Type::non_negative, .non_negative = value.get<std::uint64_t>()};
      return decoder.value(scalar);
    }
    case Type::number_float: {
      Scalar scalar{.type = Scalar::Type::floating, .floating = value.get<double>()};
      return decoder.value(scalar);
    }
    case Type::string: {
      std::string text = value.get_ref<const std::string&>();
      Scalar scalar{.type = Scalar::Type::string, .text = &text};
      return decoder.value(scalar);
    }
    case Type::array:
      if (!decoder.start_array()) return false;
      for (const auto& element : value) {
        if (!walk(element, decoder)) return false;
      }
      return decoder.end_array();
    case Type::object:
      if (!decoder.start_object()) return false;
      // The default nlohmann object iterates in sorted key order, not in the record's field order,
      // so the decoder's key search has to cope with any order.
      for (const auto& [name, member] : value.items()) {
        std::string key = name;
        if (!decoder.key(key) || !walk(member, decoder)) return false;
      }
      return decoder.end_object();
    case Type::binary:
      return decoder.unreadable("byte array");
    case Type::discarded:
      return decoder.unreadable("discarded value");
  }
  return decoder.unreadable("unknown value");
}

}  // namespace

// Positions are counted from 1. The target is filled in place, so after an error it may be partly
// written and should not be used as a result.
std::expected<void, ReadError> read_text_into(std::string_view text, const Codec& codec, void* target,
                                              const ReadOptions& options) {
  // The parser would skip a byte order mark; a strict JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ReadError(at_position("expected value", text, 1)));

  Decoder decoder(codec, target, options.keys, options.max_depth, options.quote_numbers);
  TextEvents events(decoder);
  try {
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events);
  } catch (const std::exception& error) {
    return std::unexpected(ReadError(fmt::format("cannot read JSON: {}", error.what())));
  }
  if (events.syntax_failed()) {
    // The root was already complete, so the parser can only have tripped over what comes after it.
    if (decoder.complete()) {
      // Something follows the value: point at its first byte.
      std::size_t next = event_end(text, events.events());
      // For `1 x` the value ends at offset 1, the space moves `next` to 2, and the error points at
      // position 3.
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r')) {
        ++next;
      }
      return std::unexpected(ReadError(at_position("trailing characters", text, next + 1)));
    }
    return std::unexpected(ReadError(at_position(events.syntax_text(), text, events.syntax_offset())));
  }
  // The parser ends its input at a NUL byte. One inside a string is a syntax error, so a
  // parse that succeeded stopped at the first NUL, with only whitespace before it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(ReadError(at_position("trailing characters", text, nul + 1)));
  }
  // The offset just past the refused event equals the 1-based position of its last byte, so it
  // needs no adjustment.
  if (decoder.failed()) {
    return std::unexpected(ReadError(at_position(decoder.error(), text, event_end(text, events.events()))));
  }
  return {};
}

// Errors carry no position, as there is no text to point into. Exceptions thrown while values are
// stored come back as a ReadError too.
std::expected<void, ReadError> read_value_into(const nlohmann::json& value, const Codec& codec, void* target,
                                               const ReadOptions& options) {
  Decoder decoder(codec, target, options.keys, options.max_depth, options.quote_numbers);
  try {
    if (!walk(value, decoder)) return std::unexpected(ReadError(decoder.error()));
  } catch (const std::exception& error) {
    return std::unexpected(ReadError(fmt::format("cannot read JSON: {}", error.what())));
  }
  return {};
}

}  // namespace base::json::detail
