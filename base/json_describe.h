// The wording of reading errors: what came ("found") and what a field takes ("wanted").
// A number may be quoted with its kind; a string never is (a refused text may be a secret).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_codec.h"

namespace base::json::detail {

// A scalar value met while reading; `text` may be moved from.
struct Scalar {
  enum class Type : std::uint8_t { null, boolean, negative, non_negative, floating, string };
  Type type = Type::null;
  bool boolean = false;
  std::int64_t negative = 0;       // Type::negative: below zero
  std::uint64_t non_negative = 0;  // Type::non_negative: zero and above
  double floating = 0;
  std::string* text = nullptr;
  const std::string* literal = nullptr;  // Type::floating read from text: the number as written
};

// null, boolean, integer, floating point, string; with_number: integer `-3`,
// floating point `1.5`.
std::string describe(const Scalar& scalar, bool with_number);

// a string, a boolean, i64, f64, a sequence, a map, struct Name, enum Name.
std::string wanted(const Codec& codec);

// Shortest text that reads back to the same value, always with a fraction or an exponent:
// 2.0, 1.5, 1e-7, 1.8446744073709552e19.
std::string format_float(double value);

// "unknown variant, expected one of `a`, `b`".
std::string unknown_variant(const EnumView& names);

}  // namespace base::json::detail
