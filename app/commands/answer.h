// A command function's result as the page receives it: records through their tables,
// errors with a to_json() as their tagged record, texts as JSON strings, nothing as null.
#pragma once

#include <expected>
#include <optional>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"
#include "platform/invocation.h"

namespace app::commands {

namespace answer_detail {
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
}  // namespace answer_detail

template <class T>
platform::Json to_page(const T& value) {
  using namespace answer_detail;
  if constexpr (std::is_same_v<T, platform::Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return platform::Json(value);  // keys as that type sorts them
  } else if constexpr (requires { value.to_json(); }) {
    return platform::Json(value.to_json());
  } else if constexpr (requires { json_record(base::json::For<T>{}); }) {
    return base::json::write_ordered_json(value, base::json::Keys::front_end);
  } else if constexpr (is_optional<T>::value) {
    return value ? to_page(*value) : platform::Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    platform::Json out = platform::Json::array();
    for (const auto& element : value) out.push_back(to_page(element));
    return out;
  } else {
    return platform::Json(value);  // text, flag, number
  }
}

template <class R>
platform::Answer to_answer(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, platform::Answer>) {
    return std::forward<R>(result);
  } else if constexpr (answer_detail::is_expected<T>::value) {
    if (!result) return std::unexpected(to_page(result.error()));
    if constexpr (std::is_void_v<typename T::value_type>) {
      return platform::Json(nullptr);
    } else {
      return to_page(*result);
    }
  } else {
    return to_page(result);
  }
}

}  // namespace app::commands
