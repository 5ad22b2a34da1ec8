/*
 * Builds the phrases that the decoder joins into its error messages, from the scalar that came and
 * the codec that refused it. format_float also supplies the text of a decimal field when the
 * number has no literal, so a change to its format alters stored data as well as messages.
 */
#include "base/json_describe.h"

#include <fmt/format.h>

namespace base::json::detail {

std::string describe(const Scalar& scalar, bool with_number) {
  switch (scalar.type) {
    case Scalar::Type::null:
      return "null";
    case Scalar::Type::boolean:
      return "boolean";
    case Scalar::Type::negative:
      return with_number ? fmt::format("integer `{}`", scalar.negative) : "integer";
    case Scalar::Type::non_negative:
      return with_number ? fmt::format("integer `{}`", scalar.non_negative) : "integer";
    case Scalar::Type::floating:
      // Going through format_float keeps the kinds apart: a double of 2 shows as `2.0`, never as
      // `2`.
      return with_number ? fmt::format("floating point `{}`", format_float(scalar.floating)) : "floating point";
    case Scalar::Type::string:
      return "string";
  }
  return "null";
}

std::string wanted(const Codec& codec) {
  switch (codec.kind) {
    case Kind::string:
      return "a string";
    case Kind::boolean:
      return "a boolean";
    case Kind::integer:
      return std::string(codec.name);
    case Kind::floating:
      return "f64";
    case Kind::decimal:
      return "a number";
    case Kind::enumeration:
      return fmt::format("enum {}", codec.enumeration->name);
    case Kind::raw:
      return "any value";
    case Kind::optional:
      // An optional is described by what it holds, since null is accepted before any error can
      // arise.
      return wanted(*codec.inner);
    case Kind::list:
      return "a sequence";
    case Kind::map:
      return "a map";
    case Kind::record:
      return fmt::format("struct {}", codec.record->name);
  }
  return "any value";
}

std::string format_float(double value) {
  // fmt's shortest form switches to an exponent outside 1e-4 <= |x| < 1e16.
  std::string text = fmt::format("{}", value);
  // Without an exponent, 2 gains a fraction and becomes 2.0. With one, the plus sign and leading
  // zeros go: 1e-07 becomes 1e-7 and 1e+16 becomes 1e16.
  const auto e = text.find('e');
  if (e == std::string::npos) {
    if (text.find_first_of(".ni") == std::string::npos) text += ".0";  // "ni": nan, inf
    return text;
  }
  std::string_view exponent = std::string_view(text).substr(e + 1);
  const bool below_one = exponent.front() == '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  return fmt::format("{}e{}{}", std::string_view(text).substr(0, e), below_one ? "-" : "", exponent);
}

// Lists the accepted names in table order and leaves out the text that came.
std::string unknown_variant(const EnumView& names) {
  std::string expected;
  if (names.count == 0) {
    expected = "there are no variants";
  } else if (names.count == 1) {
    expected = fmt::format("expected `{}`", names.entries[0].name);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < names.count; ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", names.entries[i].name);
    }
  }
  return "unknown variant, " + expected;
}

}  // namespace base::json::detail
