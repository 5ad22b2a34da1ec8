// The words commands.json uses for an argument's type, derived from the C++ type the
// command function takes, so the table and the list cannot drift apart unnoticed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace app::commands {

template <class V>
std::string type_word();

namespace type_words_detail {
template <class V>
struct Word;
template <class V>
concept Record = requires { json_record(base::json::For<V>{}); };

template <>
struct Word<std::string> {
  static std::string get() { return "text"; }
};
template <>
struct Word<bool> {
  static std::string get() { return "flag"; }
};
template <>
struct Word<std::int64_t> {
  static std::string get() { return "integer"; }
};
template <>
struct Word<std::uint64_t> {
  static std::string get() { return "count"; }
};
template <>
struct Word<double> {
  static std::string get() { return "number"; }
};
template <>
struct Word<base::json::Decimal> {  // a number kept as the page wrote it
  static std::string get() { return "number"; }
};
template <>
struct Word<nlohmann::json> {  // arguments are read by the record reader, which holds this type
  static std::string get() { return "json"; }
};
template <>
struct Word<std::vector<std::uint8_t>> {
  static std::string get() { return "byte list"; }
};
template <class V>
struct Word<std::optional<V>> {
  static std::string get() { return "optional " + type_word<V>(); }
};
template <class V>
struct Word<std::vector<V>> {
  static std::string get() { return type_word<V>() + " list"; }
};
template <class V>
struct Word<std::map<std::string, V>> {
  static std::string get() { return type_word<V>() + " map"; }
};
template <Record V>
struct Word<V> {
  static std::string get() { return "record " + std::string(json_record(base::json::For<V>{}).name); }
};
}  // namespace type_words_detail

// "text", "optional count", "byte list", "record McpServer", …
template <class V>
std::string type_word() {
  return type_words_detail::Word<V>::get();
}

}  // namespace app::commands
