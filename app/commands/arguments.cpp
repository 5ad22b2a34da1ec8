/*
 * Builds the texts for an argument that cannot be read. The two reason functions fill the last
 * slot of invalid_args, so a finished message names the command and key twice.
 */
#include "app/commands/arguments.h"

#include <fmt/format.h>

namespace app::commands {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

}  // namespace app::commands
