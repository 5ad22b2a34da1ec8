// The one writer: walks a value by its codec into nlohmann's sorted or ordered JSON.
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/json_record.h"

namespace base::json::detail {

namespace {

// Declared ahead because write and write_record call each other for nested values.
template <class Json>
Json write(const Codec& codec, const void* value, Keys keys);

// An integer literal that fits 64 bits stays exact; anything else becomes the nearest
// double (the decoder let only finite numbers in; a literal made by hand that is not a
// number at all is written as null).
template <class Json>
Json decimal_number(const std::string& text) {
  // `18446744073709551615` stays an exact unsigned integer, while one more overflows and becomes a
  // double. `1.0` stops the integer parse at the point, so `at` is not `end` and it is read as a
  // double too. Empty text fails the last parse and gives null.
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (std::int64_t whole = 0; !text.empty() && text.front() == '-') {
    if (auto [at, error] = std::from_chars(begin, end, whole); error == std::errc() && at == end) return whole;
  } else if (std::uint64_t count = 0; !text.empty()) {
    if (auto [at, error] = std::from_chars(begin, end, count); error == std::errc() && at == end) return count;
  }
  double nearest = 0;
  if (auto [at, error] = std::from_chars(begin, end, nearest); error == std::errc() && at == end) return nearest;
  return nullptr;
}

// What the map callback needs: it captures nothing and gets this through its `void*` context.
template <class Json>
struct MapWriting {
  Json* out;
  const Codec* element;
  Keys keys;
};

template <class Json>
Json write_record(const RecordView& record, const void* value, Keys keys) {
  // Starts as an object, so a record that writes no field is `{}` and not null.
  Json out = Json::object();
  // The member thunk reads only; the record itself stays untouched.
  void* object = const_cast<void*>(value);
  for (std::size_t i = 0; i < record.count; ++i) {
    const FieldSpec& field = record.fields[i];
    const void* member = field.member(object);
    // The codec is asked for its inner value only when the flag is set, which Field permits for
    // optional members alone.
    if (field.omit_if_none && field.codec->get(member) == nullptr) continue;
    // Ordered JSON keeps the order of these insertions, which is the declaration order. `keys` is
    // passed on, so nested records use the same spelling.
    out[std::string(field.key_for(keys))] = write<Json>(*field.codec, member, keys);
  }
  return out;
}

template <class Json>
Json write(const Codec& codec, const void* value, Keys keys) {
  switch (codec.kind) {
    case Kind::string:
      return *static_cast<const std::string*>(value);
    case Kind::boolean:
      return *static_cast<const bool*>(value);
    case Kind::integer: {
      // The value travels as 64 unsigned bits, and a negative `min` marks a signed type:
      // 18446744073709551615 is written as -1 there and unchanged for an unsigned type.
      const std::uint64_t bits = codec.get_integer(value);
      if (codec.min < 0) return static_cast<std::int64_t>(bits);
      return bits;
    }
    case Kind::floating:
      return *static_cast<const double*>(value);
    case Kind::decimal:
      return decimal_number<Json>(static_cast<const Decimal*>(value)->text);
    case Kind::enumeration: {
      const std::int64_t number = codec.get_enum(value);
      const EnumView& names = *codec.enumeration;
      // The first match wins, so if a table gives one value two names, the earlier one is written.
      for (std::size_t i = 0; i < names.count; ++i) {
        if (names.entries[i].value == number) return std::string(names.entries[i].name);
      }
      return nullptr;  // a value outside the table has no name to write
    }
    // The value's own keys are not translated by `keys`. In ordered output they still come sorted,
    // because the source object already holds them that way.
    case Kind::raw:
      if constexpr (std::is_same_v<Json, nlohmann::json>) {
        return *static_cast<const nlohmann::json*>(value);
      } else {
        return Json(*static_cast<const nlohmann::json*>(value));
      }
    case Kind::optional: {
      const void* inner = codec.get(value);
      // Only write_record can leave a key out, so a none inside a list keeps its place: 1, none, 2
      // becomes `[1,null,2]`.
      if (inner == nullptr) return nullptr;
      return write<Json>(*codec.inner, inner, keys);
    }
    case Kind::list: {
      // An explicit array makes an empty list `[]`, not null; reserving on the underlying vector
      // avoids moving elements as it grows.
      Json out = Json::array();
      const std::size_t size = codec.size(value);
      out.template get_ref<typename Json::array_t&>().reserve(size);
      for (std::size_t i = 0; i < size; ++i) out.push_back(write<Json>(*codec.inner, codec.at(value, i), keys));
      return out;
    }
    case Kind::map: {
      Json out = Json::object();
      MapWriting<Json> writing{&out, codec.inner, keys};
      // Map keys are data and go out as they are; `keys` affects only records among the elements.
      codec.each(value, &writing, [](void* context, const std::string& key, const void* element) {
        auto& state = *static_cast<MapWriting<Json>*>(context);
        (*state.out)[key] = write<Json>(*state.element, element, state.keys);
      });
      return out;
    }
    case Kind::record:
      return write_record<Json>(*codec.record, value, keys);
  }
  return nullptr;
}

}  // namespace

nlohmann::ordered_json write_ordered(const Codec& codec, const void* value, Keys keys) {
  return write<nlohmann::ordered_json>(codec, value, keys);
}

nlohmann::json write_sorted(const Codec& codec, const void* value, Keys keys) {
  return write<nlohmann::json>(codec, value, keys);
}

std::string write_text(const Codec& codec, const void* value, Keys keys) {
  // The -1 puts everything on one line and `false` leaves non-ASCII characters unescaped. With the
  // default handler, dump would throw on bad UTF-8.
  return write_ordered(codec, value, keys).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace base::json::detail
