// Reads a command's arguments by key from its invocation's payload, with the texts the
// page receives when an argument is missing or has the wrong type.
//
// Supported types: bool, std::string, integral types (range-checked), double, Json (any
// value), std::vector<T> of a supported T, and std::optional<T>, which reads an absent
// key or a null value as empty. In a payload that is not a JSON object every key is
// absent; with a raw byte body every argument fails.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/invocation.h"

namespace platform {

namespace args_detail {

// The kind of a value of the wrong type or range, never the value: an argument may be a
// code or a key.
std::string_view describe(const Json& value);  // "string", "integer", "map", …
std::string wrong_type(const Json& value, std::string_view expected);
std::string out_of_range(std::string_view expected);
std::string integer_range(std::int64_t min, std::uint64_t max);  // "an integer from 0 to 255"

std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// A member of the payload's object, or null when the key is absent / not an object.
const Json* member(const Json& payload, std::string_view key);

template <class T>
struct Reader;

template <>
struct Reader<bool> {
  static std::expected<bool, std::string> read(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(wrong_type(v, "a boolean"));
  }
};

template <>
struct Reader<std::string> {
  static std::expected<std::string, std::string> read(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(wrong_type(v, "a string"));
  }
};

template <>
struct Reader<double> {
  static std::expected<double, std::string> read(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected(wrong_type(v, "a number"));
  }
};

template <>
struct Reader<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Reader<T> {
  static std::expected<T, std::string> read(const Json& v) {
    const std::int64_t min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    const std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    const std::string expected = integer_range(min, max);
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n <= max) return static_cast<T>(n);
      return std::unexpected(out_of_range(expected));
    }
    if (v.is_number_integer()) {
      const auto n = v.get<std::int64_t>();
      if (n >= min && (n < 0 || static_cast<std::uint64_t>(n) <= max)) return static_cast<T>(n);
      return std::unexpected(out_of_range(expected));
    }
    return std::unexpected(wrong_type(v, expected));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(wrong_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& element : v) {
      auto item = Reader<T>::read(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace args_detail

// The argument `key` of `invocation` as T, or the full "invalid args …" text.
template <class T>
std::expected<T, std::string> read_arg(const Invocation& invocation, std::string_view key) {
  using namespace args_detail;
  const std::string& command = invocation.command;
  const Json* payload = std::get_if<Json>(&invocation.payload);
  if (payload == nullptr) return std::unexpected(invalid_args(command, key, bytes_payload(command, key)));
  const Json* value = member(*payload, key);
  if constexpr (IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto read = Reader<typename T::value_type>::read(*value);
    if (!read) return std::unexpected(invalid_args(command, key, read.error()));
    return T{std::move(*read)};
  } else {
    if (value == nullptr) return std::unexpected(invalid_args(command, key, missing_key(command, key)));
    auto read = Reader<T>::read(*value);
    if (!read) return std::unexpected(invalid_args(command, key, read.error()));
    return std::move(*read);
  }
}

}  // namespace platform
