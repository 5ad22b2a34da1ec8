/*
 * Fills a C++ value from a stream of JSON events. An event for a value or a container passes
 * next_position, then next_target picks its place from the top frame, and assign or open continues
 * there as the codec says. Opened containers push a frame saying where their children go; a
 * skipped or raw value shares one frame across all its nesting. The first failure stores a message
 * and returns false; the stack is not unwound, so no event may follow, and the target keeps what
 * was written before.
 */
#include "base/json_decoder.h"

#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace base::json::detail {

namespace {

nlohmann::json to_json(Scalar& scalar) {
  switch (scalar.type) {
    case Scalar::Type::null:
      return nullptr;
    case Scalar::Type::boolean:
      return scalar.boolean;
    case Scalar::Type::negative:
      return scalar.negative;
    case Scalar::Type::non_negative:
      return scalar.non_negative;
    case Scalar::Type::floating:
      return scalar.floating;
    case Scalar::Type::string:
      return std::move(*scalar.text);
  }
  return nullptr;
}

// The index must stay below 64, since a wider shift is undefined; `seen` and `present` therefore
// cover records of up to 64 fields.
std::uint64_t bit(std::size_t index) { return std::uint64_t{1} << index; }

}  // namespace

Decoder::Decoder(const Codec& root, void* target, Keys keys, std::size_t max_depth, bool quote_numbers)
    : root_codec_(root), root_(target), keys_(keys), max_depth_(max_depth), quote_numbers_(quote_numbers) {}

// The message must not be empty: failed() recognises a failure by the stored text.
bool Decoder::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool Decoder::invalid_type(std::string_view found, std::string_view wanted) {
  return fail(fmt::format("invalid type: {}, expected {}", found, wanted));
}

bool Decoder::invalid_value(std::string_view found, std::string_view wanted) {
  return fail(fmt::format("invalid value: {}, expected {}", found, wanted));
}

bool Decoder::unreadable(std::string_view found) { return invalid_type(found, "a JSON value"); }

// An array grows by one null element and hands out its address, which stays valid while that child
// is filled because the parent gets no other element until the child closes. An object uses the
// member its last key selected.
nlohmann::json* Decoder::raw_slot() {
  nlohmann::json* container = raw_stack_.back();
  if (container->is_array()) return &container->emplace_back();
  return raw_member_;
}

// Must run before next_target, which relies on `field`. With two fields, the third element finds
// `hint` at 2 and fails as invalid length 3. An array that is too short is noticed only in
// close(), and only if a required field is missing.
bool Decoder::next_position() {
  if (stack_.empty() || stack_.back().kind != FrameKind::record || !stack_.back().by_position) return true;
  Frame& frame = stack_.back();
  const RecordView& record = *frame.codec->record;
  if (frame.hint >= record.count) {
    return fail(fmt::format("invalid length {}, expected struct {} with {} element{}", frame.hint + 1, record.name,
                            record.count, record.count == 1 ? "" : "s"));
  }
  frame.field = frame.hint++;
  frame.seen |= bit(frame.field);
  return true;
}

// Has side effects, so it must run just once per value: a raw array gains an element, a list codec
// is asked for a new slot, and a record field is marked present.
Decoder::Target Decoder::next_target(bool is_null) {
  if (stack_.empty()) return {Mode::assign, &root_codec_, root_};
  Frame& frame = stack_.back();
  switch (frame.kind) {
    case FrameKind::skip:
      return {Mode::skip};
    case FrameKind::raw:
      return {Mode::raw, nullptr, nullptr, raw_slot()};
    case FrameKind::list:
      return {Mode::assign, frame.codec->inner, frame.codec->emplace(frame.object)};
    case FrameKind::map:
      return {Mode::assign, frame.codec->inner, frame.slot};
    case FrameKind::record: {
      if (frame.skip_value) return {Mode::skip};
      const FieldSpec& field = frame.codec->record->fields[frame.field];
      // The field keeps what it held and stays unmarked, so close() still reports it as missing if
      // it is required.
      if (is_null && field.null_as_absent) return {Mode::skip};
      frame.present |= bit(frame.field);
      return {Mode::assign, field.codec, field.member(frame.object)};
    }
  }
  return {Mode::skip};
}

void Decoder::finish_value() {
  if (stack_.empty()) complete_ = true;
}

bool Decoder::value(Scalar& scalar) {
  if (!next_position()) return false;
  const Target target = next_target(scalar.type == Scalar::Type::null);
  switch (target.mode) {
    case Mode::skip:
      break;
    case Mode::raw:
      *target.raw = to_json(scalar);
      break;
    case Mode::assign:
      if (!assign(target.codec, target.object, scalar)) return false;
      break;
  }
  finish_value();
  return true;
}

// Null resets the outermost optional; any other scalar passes through all optional layers to the
// codec below. A `break` in the switch leads to the shared type error at the end.
bool Decoder::assign(const Codec* codec, void* object, Scalar& scalar) {
  while (codec->kind == Kind::optional) {
    if (scalar.type == Scalar::Type::null) {
      codec->reset(object);
      return true;
    }
    object = codec->emplace(object);
    codec = codec->inner;
  }
  switch (codec->kind) {
    case Kind::string:
      if (scalar.type != Scalar::Type::string) break;
      *static_cast<std::string*>(object) = std::move(*scalar.text);
      return true;
    case Kind::boolean:
      if (scalar.type != Scalar::Type::boolean) break;
      *static_cast<bool*>(object) = scalar.boolean;
      return true;
    case Kind::integer:
      return assign_integer(*codec, object, scalar);
    case Kind::floating: {
      double& to = *static_cast<double*>(object);
      if (scalar.type == Scalar::Type::floating) {
        to = scalar.floating;
      } else if (scalar.type == Scalar::Type::non_negative) {
        to = static_cast<double>(scalar.non_negative);
      } else if (scalar.type == Scalar::Type::negative) {
        to = static_cast<double>(scalar.negative);
      } else {
        break;
      }
      return true;
    }
    case Kind::decimal:
      return assign_decimal(object, scalar);
    case Kind::enumeration: {
      if (scalar.type != Scalar::Type::string) break;
      const EnumView& names = *codec->enumeration;
      for (std::size_t i = 0; i < names.count; ++i) {
        if (names.entries[i].name == *scalar.text) {
          codec->set_enum(object, names.entries[i].value);
          return true;
        }
      }
      return fail(unknown_variant(names));
    }
    case Kind::raw:
      *static_cast<nlohmann::json*>(object) = to_json(scalar);
      return true;
    case Kind::optional:
    case Kind::list:
    case Kind::map:
    case Kind::record:
      break;
  }
  return invalid_type(describe(scalar, quote_numbers_), wanted(*codec));
}

bool Decoder::assign_decimal(void* object, const Scalar& scalar) {
  std::string& to = static_cast<Decimal*>(object)->text;
  switch (scalar.type) {
    case Scalar::Type::non_negative:
      to = std::to_string(scalar.non_negative);
      return true;
    case Scalar::Type::negative:
      to = std::to_string(scalar.negative);
      return true;
    case Scalar::Type::floating:
      // Beyond the range of a double no reader could use it, and the writer could not
      // give it back as a number.
      if (!std::isfinite(scalar.floating)) return invalid_value(describe(scalar, quote_numbers_), "a number");
      // Text input keeps the number as written, so 1.10 stays 1.10; a parsed value brings no
      // literal and is formatted from its double, giving 1.1.
      to = scalar.literal != nullptr ? *scalar.literal : format_float(scalar.floating);
      return true;
    default:
      return invalid_type(describe(scalar, quote_numbers_), wanted(Codec{.kind = Kind::decimal}));
  }
}

// A floating scalar is refused by type even when whole, so 2.0 does not fit an integer field. The
// range is checked before the write: with a maximum of 127, 128 is an invalid value and the object
// stays untouched.
bool Decoder::assign_integer(const Codec& codec, void* object, const Scalar& scalar) {
  if (scalar.type == Scalar::Type::non_negative) {
    if (scalar.non_negative > codec.max) {
      return invalid_value(describe(scalar, quote_numbers_), codec.name);
    }
    codec.set_integer(object, scalar.non_negative);
    return true;
  }
  if (scalar.type == Scalar::Type::negative) {
    if (scalar.negative < codec.min) {
      return invalid_value(describe(scalar, quote_numbers_), codec.name);
    }
    codec.set_integer(object, static_cast<std::uint64_t>(scalar.negative));
    return true;
  }
  return invalid_type(describe(scalar, quote_numbers_), wanted(codec));
}

bool Decoder::start_object() { return open(true); }
bool Decoder::start_array() { return open(false); }
bool Decoder::end_object() { return close(); }
bool Decoder::end_array() { return close(); }

// With max_depth 2, `[[1]]` is within the limit and `[[[1]]]` fails at its third bracket. close()
// takes each level off again, so siblings do not add up.
bool Decoder::open(bool object) {
  // Checked before anything else so that no input, skipped or not, nests deeper.
  if (++depth_ > max_depth_) return fail("recursion limit exceeded");
  if (!next_position()) return false;
  const Target target = next_target(false);
  if (target.mode == Mode::skip) {
    // The stack cannot be empty here, because the root is never skipped. One frame counts the open
    // containers of the skipped value: for `{"a":[1]}` the depth goes 1, 2, 1, 0, and only the 0
    // lets close() pop it.
    if (stack_.back().kind == FrameKind::skip) {
      ++stack_.back().depth;
    } else {
      stack_.push_back({.kind = FrameKind::skip, .depth = 1});
    }
    return true;
  }
  const auto open_raw = [&](nlohmann::json* into) {
    *into = object ? nlohmann::json::object() : nlohmann::json::array();
    // Only the outermost raw container gets a frame; nested ones live on raw_stack_ alone.
    if (raw_stack_.empty()) stack_.push_back({.kind = FrameKind::raw});
    raw_stack_.push_back(into);
    return true;
  };
  if (target.mode == Mode::raw) return open_raw(target.raw);

  const Codec* codec = target.codec;
  void* into = target.object;
  while (codec->kind == Kind::optional) {
    into = codec->emplace(into);
    codec = codec->inner;
  }
  if (codec->kind == Kind::raw) return open_raw(static_cast<nlohmann::json*>(into));
  // Unlike a map or a list, a record is not reset, so fields that receive no value keep what the
  // target already held.
  if (codec->kind == Kind::record && (object || codec->record->array_by_position)) {
    stack_.push_back({.kind = FrameKind::record, .codec = codec, .object = into, .by_position = !object});
    return true;
  }
  if (object && codec->kind == Kind::map) {
    codec->reset(into);
    stack_.push_back({.kind = FrameKind::map, .codec = codec, .object = into});
    return true;
  }
  if (!object && codec->kind == Kind::list) {
    codec->reset(into);
    stack_.push_back({.kind = FrameKind::list, .codec = codec, .object = into});
    return true;
  }
  return invalid_type(object ? "map" : "sequence", wanted(*codec));
}

bool Decoder::key(std::string& key) {
  Frame& frame = stack_.back();
  switch (frame.kind) {
    case FrameKind::skip:
      return true;
    case FrameKind::raw:
      // A repeated key selects the same member again, so the last value wins.
      raw_member_ = &(*raw_stack_.back())[std::move(key)];
      return true;
    case FrameKind::map:
      frame.slot = frame.codec->insert(frame.object, std::move(key));
      return true;
    case FrameKind::list:
      return fail("key inside a sequence");
    case FrameKind::record:
      break;
  }
  const RecordView& record = *frame.codec->record;
  // The search starts after the last match and wraps around, so keys in declared order match at
  // the first try. With three fields and `hint` at 2, the key of field 0 is found on the second
  // step, where index 3 becomes 0.
  for (std::size_t step = 0; step < record.count; ++step) {
    std::size_t index = frame.hint + step;
    if (index >= record.count) index -= record.count;
    if (!record.fields[index].matches(key, keys_)) continue;
    // Tests `seen`, not `present`, so a second key is refused even if the first one carried a null
    // that counted as absent.
    if (frame.seen & bit(index)) return fail(fmt::format("duplicate field `{}`", key));
    frame.seen |= bit(index);
    frame.field = index;
    frame.skip_value = false;
    frame.hint = index + 1;
    return true;
  }
  frame.skip_value = true;
  return true;
}

bool Decoder::close() {
  --depth_;
  Frame& frame = stack_.back();
  switch (frame.kind) {
    case FrameKind::skip:
      if (--frame.depth > 0) return true;
      break;
    case FrameKind::raw:
      raw_stack_.pop_back();
      if (!raw_stack_.empty()) return true;
      break;
    case FrameKind::record: {
      const RecordView& record = *frame.codec->record;
      // Only the lowest missing field is named: a required mask of 0b101 with 0b001 present leaves
      // 0b100, hence index 2.
      if (const std::uint64_t missing = record.required_mask & ~frame.present) {
        const auto index = static_cast<std::size_t>(std::countr_zero(missing));
        return fail(fmt::format("missing field `{}`", record.fields[index].key_for(keys_)));
      }
      break;
    }
    case FrameKind::list:
    case FrameKind::map:
      break;
  }
  // Popped first, since finish_value() tells the end of the root by the empty stack.
  stack_.pop_back();
  finish_value();
  return true;
}

}  // namespace base::json::detail
