// Agent ids: a prefix the user picks (or draws at random) bound to this machine by a
// hash suffix, "<prefix>-<hex8>", so one prefix names the same agent on one machine and
// different agents on different machines.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tool::bot {

inline constexpr std::size_t kPrefixMin = 8;
inline constexpr std::size_t kPrefixMax = 20;

// The machine id: /etc/machine-id, else the platform UUID, else a random id persisted in
// ~/.kestrelon/.machine-id. Computed once per process; later calls answer the same.
std::expected<std::string, std::string> machine_id();

// The id a prefix gives on a machine with `machine`'s id (trimmed, lower-cased prefix).
std::expected<std::string, std::string> derive_agent_id_for(std::string_view prefix, std::string_view machine);
// The same on this machine.
std::expected<std::string, std::string> derive_agent_id(std::string_view prefix);

// Fails with the re-register explanation for anything but "<prefix>-<hex8>".
std::expected<void, std::string> validate_agent_id(std::string_view id);
bool is_agent_id(std::string_view id);

// "adjective_animal" from the secure random source.
std::string random_prefix();

}  // namespace tool::bot

namespace tool::bot {

// Where the machine id is looked for, in order; tests point them elsewhere.
struct MachineIdSources {
  std::string etc_machine_id = "/etc/machine-id";
  std::string ioreg_program = "ioreg";
  std::optional<std::filesystem::path> persisted;  // none: no home folder
};
MachineIdSources default_machine_id_sources();
// One uncached lookup.
std::expected<std::string, std::string> compute_machine_id(const MachineIdSources& sources);

}  // namespace tool::bot
