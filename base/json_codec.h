// The type-driven descriptors behind base/json_record.h: one constant `Codec` per C++
// value type, built at compile time, so the reader and the writer are plain loops over
// data instead of templates per record. Users never name anything in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace base::json {

// Tag type through which a record or enum table is found (by argument-dependent lookup,
// so tables live next to their types in any namespace).
template <class T>
struct For {};

// A JSON number kept as the literal the sender wrote ("12.50", "1e-7",
// "123456789012345678901234"), for amounts that must not pass through a binary float.
// Written back as an integer when the literal is one that fits 64 bits, otherwise as the
// nearest double, which is what any JSON reader (the page's included) makes of the literal.
struct Decimal {
  std::string text;
  bool operator==(const Decimal&) const = default;
};

// Which key of each field is used: the service's, or the page's where it differs.
enum class Keys { server, front_end };

namespace detail {

enum class Kind : std::uint8_t { string, boolean, integer, floating, decimal, enumeration, raw, optional, list, map, record };

struct Codec;

struct FieldSpec {
  std::string_view key;
  std::string_view front_key;  // empty: the page uses `key` too
  std::string_view also_key;   // empty, or a second spelling the service may use for `key`
  const Codec* codec = nullptr;
  void* (*member)(void* record) = nullptr;
  bool required = true;
  bool null_as_absent = false;
  bool omit_if_none = false;

  constexpr std::string_view key_for(Keys keys) const {
    return keys == Keys::front_end && !front_key.empty() ? front_key : key;
  }
  constexpr bool matches(std::string_view name, Keys keys) const {
    return key_for(keys) == name || (keys == Keys::server && !also_key.empty() && also_key == name);
  }
};

struct RecordView {
  std::string_view name;
  const FieldSpec* fields;
  std::size_t count;
  std::uint64_t required_mask;  // bit i: field i must be present
  bool array_by_position = false;  // a JSON array here holds the field values in order
};

struct EnumEntry {
  std::int64_t value;
  std::string_view name;
};

struct EnumView {
  std::string_view name;
  const EnumEntry* entries;
  std::size_t count;
};

// Only the members of the codec's kind are set.
struct Codec {
  Kind kind;
  std::string_view name{};  // integer: "i64", "u16", ...
  const Codec* inner = nullptr;  // optional, list, map: the element
  const RecordView* record = nullptr;
  const EnumView* enumeration = nullptr;
  std::int64_t min = 0;   // integer range
  std::uint64_t max = 0;
  // Reading. Integers travel as two's-complement bits, already range checked.
  void (*set_integer)(void*, std::uint64_t) = nullptr;
  void (*set_enum)(void*, std::int64_t) = nullptr;
  void* (*emplace)(void*) = nullptr;                 // optional: engage; list: append
  void (*reset)(void*) = nullptr;                    // optional: disengage; list, map: clear
  void* (*insert)(void*, std::string&& key) = nullptr;  // map: the value slot of `key`
  // Writing.
  std::uint64_t (*get_integer)(const void*) = nullptr;
  std::int64_t (*get_enum)(const void*) = nullptr;
  const void* (*get)(const void*) = nullptr;         // optional: the value, or nullptr
  std::size_t (*size)(const void*) = nullptr;        // list
  const void* (*at)(const void*, std::size_t) = nullptr;
  void (*each)(const void*, void* context, void (*visit)(void*, const std::string&, const void*)) = nullptr;
};

template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};

template <class V>
struct is_vector : std::false_type {};
template <class V>
struct is_vector<std::vector<V>> : std::true_type {};

template <class V>
struct is_string_map : std::false_type {};
template <class V>
struct is_string_map<std::map<std::string, V>> : std::true_type {};

template <class V>
concept Integer = std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
                  !std::is_same_v<V, char8_t> && !std::is_same_v<V, char16_t> && !std::is_same_v<V, char32_t> &&
                  !std::is_same_v<V, wchar_t> && sizeof(V) <= 8;

template <class V>
concept HasRecordTable = requires { json_record(For<V>{}); };

template <class V>
concept HasEnumTable = std::is_enum_v<V> && requires { json_enum(For<V>{}); };

template <class V>
inline constexpr auto record_table = json_record(For<V>{});

template <class V>
inline constexpr auto enum_table = json_enum(For<V>{});

template <class V>
constexpr std::uint64_t required_mask() {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < record_table<V>.fields.size(); ++i) {
    if (record_table<V>.fields[i].required) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

template <class V>
inline constexpr RecordView record_view{record_table<V>.name, record_table<V>.fields.data(),
                                        record_table<V>.fields.size(), required_mask<V>(),
                                        record_table<V>.array_by_position};

template <class V>
inline constexpr EnumView enum_view{enum_table<V>.name, enum_table<V>.entries.data(), enum_table<V>.entries.size()};

template <Integer V>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<V>;
  if constexpr (sizeof(V) == 1) return is_signed ? "i8" : "u8";
  if constexpr (sizeof(V) == 2) return is_signed ? "i16" : "u16";
  if constexpr (sizeof(V) == 4) return is_signed ? "i32" : "u32";
  return is_signed ? "i64" : "u64";
}

template <class V>
constexpr Codec make_codec();

template <class V>
inline constexpr Codec codec_of = make_codec<V>();

template <class>
inline constexpr bool unsupported = false;

template <class V>
constexpr Codec make_codec() {
  if constexpr (std::is_same_v<V, std::string>) {
    return {.kind = Kind::string};
  } else if constexpr (std::is_same_v<V, bool>) {
    return {.kind = Kind::boolean};
  } else if constexpr (Integer<V>) {
    return {.kind = Kind::integer,
            .name = integer_name<V>(),
            .min = static_cast<std::int64_t>(std::numeric_limits<V>::min()),
            .max = static_cast<std::uint64_t>(std::numeric_limits<V>::max()),
            .set_integer = [](void* to, std::uint64_t bits) {
              *static_cast<V*>(to) = static_cast<V>(static_cast<std::make_signed_t<V>>(bits));
            },
            .get_integer = [](const void* from) {
              return static_cast<std::uint64_t>(static_cast<std::int64_t>(*static_cast<const V*>(from)));
            }};
  } else if constexpr (std::is_same_v<V, double>) {
    return {.kind = Kind::floating};
  } else if constexpr (std::is_same_v<V, Decimal>) {
    return {.kind = Kind::decimal};
  } else if constexpr (std::is_same_v<V, nlohmann::json>) {
    return {.kind = Kind::raw};
  } else if constexpr (is_optional<V>::value) {
    using E = typename V::value_type;
    return {.kind = Kind::optional,
            .inner = &codec_of<E>,
            .emplace = [](void* to) -> void* { return &static_cast<V*>(to)->emplace(); },
            .reset = [](void* to) { static_cast<V*>(to)->reset(); },
            .get = [](const void* from) -> const void* {
              const auto& value = *static_cast<const V*>(from);
              return value ? &*value : nullptr;
            }};
  } else if constexpr (is_vector<V>::value) {
    using E = typename V::value_type;
    return {.kind = Kind::list,
            .inner = &codec_of<E>,
            .emplace = [](void* to) -> void* { return &static_cast<V*>(to)->emplace_back(); },
            .reset = [](void* to) { static_cast<V*>(to)->clear(); },
            .size = [](const void* from) { return static_cast<const V*>(from)->size(); },
            .at = [](const void* from, std::size_t i) -> const void* { return &(*static_cast<const V*>(from))[i]; }};
  } else if constexpr (is_string_map<V>::value) {
    using E = typename V::mapped_type;
    return {.kind = Kind::map,
            .inner = &codec_of<E>,
            .reset = [](void* to) { static_cast<V*>(to)->clear(); },
            .insert = [](void* to, std::string&& key) -> void* {
              // A repeated key keeps its last value, as a parsed JSON object does.
              auto& slot = (*static_cast<V*>(to))[std::move(key)];
              slot = E{};
              return &slot;
            },
            .each = [](const void* from, void* context, void (*visit)(void*, const std::string&, const void*)) {
              for (const auto& [key, value] : *static_cast<const V*>(from)) visit(context, key, &value);
            }};
  } else if constexpr (HasEnumTable<V>) {
    using U = std::underlying_type_t<V>;
    return {.kind = Kind::enumeration,
            .enumeration = &enum_view<V>,
            .set_enum = [](void* to, std::int64_t value) { *static_cast<V*>(to) = static_cast<V>(static_cast<U>(value)); },
            .get_enum = [](const void* from) { return static_cast<std::int64_t>(*static_cast<const V*>(from)); }};
  } else if constexpr (HasRecordTable<V>) {
    return {.kind = Kind::record, .record = &record_view<V>};
  } else {
    static_assert(unsupported<V>,
                  "no JSON form for this type: declare json_record(For<T>) or json_enum(For<T>) next to it, "
                  "or use std::string, bool, an integer, double, Decimal, nlohmann::json, std::optional, std::vector "
                  "or std::map<std::string, T>");
    return {.kind = Kind::raw};
  }
}

}  // namespace detail
}  // namespace base::json
