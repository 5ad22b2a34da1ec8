// Reading a command's arguments from its invocation, with the texts the page receives
// when one is missing or of the wrong kind.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_record.h"
#include "platform/invocation.h"

namespace app::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// The argument `key` as V, or the whole invalid-args text. The key is matched exactly;
// an optional V reads an absent key or null as none; a payload that is no JSON object
// has no keys; with a raw byte body every argument fails. Values are read by the strict
// record reader, whose "invalid type: …" and "invalid value: …" texts are the reasons.
template <class V>
std::expected<V, std::string> read_argument(const platform::Invocation& invocation, std::string_view key) {
  const std::string& command = invocation.command;
  const auto* args = std::get_if<platform::Json>(&invocation.payload);
  if (args == nullptr) return std::unexpected(invalid_args(command, key, bytes_payload_reason(command, key)));
  auto value = base::json::read_arg<V>(*args, key);
  if (value) return std::move(*value);
  const bool missing = value.error().problem == base::json::ArgError::Problem::missing;
  return std::unexpected(invalid_args(command, key, missing ? missing_key_reason(command, key) : value.error().reason));
}

}  // namespace app::commands
