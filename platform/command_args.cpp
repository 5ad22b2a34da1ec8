/*
 * Builds the error texts that the argument readers return, and finds one argument in a payload.
 * The kind of a rejected value goes into a reason, and invalid_args wraps that reason with the key
 * and the command. Nothing here keeps state.
 */
#include "platform/command_args.h"

#include <fmt/format.h>

namespace platform::args_detail {

std::string_view describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      // Named instead of left to a default, so a compiler that checks enum switches can point out
      // a kind added later.
      break;
  }
  return "value";
}

// A string read as an 8-bit unsigned integer gives "invalid type: string, expected an integer from
// 0 to 255".
std::string wrong_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string out_of_range(std::string_view expected) {
  return fmt::format("invalid value: integer, expected {}", expected);
}

std::string integer_range(std::int64_t min, std::uint64_t max) {
  return fmt::format("an integer from {} to {}", min, max);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The pointer leads into `payload` and lasts only as long as it does. A key holding null still
// gives a pointer, so null and absent stay distinct.
const Json* member(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(key);
  return found == payload.end() ? nullptr : &*found;
}

}  // namespace platform::args_detail
