// The application's settings: the tool binaries the user registered, the one chosen as
// active, and whether the first-run onboarding is done; their file form and the changes
// the settings screens make.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace app::settings {

struct BinaryEntry {
  std::string path;
  std::string label;
  bool managed = false;
  bool operator==(const BinaryEntry&) const = default;
};

constexpr auto json_record(base::json::For<BinaryEntry>) {
  using base::json::field;
  return base::json::record<BinaryEntry>("BinaryEntry", field<&BinaryEntry::path>("path"),
                                         field<&BinaryEntry::label>("label"),
                                         field<&BinaryEntry::managed>("managed"));
}

struct Settings {
  std::vector<BinaryEntry> binaries;  // in the order of registration
  std::optional<std::string> active_path;
  bool onboarded = false;
  bool operator==(const Settings&) const = default;
};

constexpr auto json_record(base::json::For<Settings>) {
  using base::json::field;
  return base::json::record<Settings>("Settings", field<&Settings::binaries>("binaries").or_default(),
                                      field<&Settings::active_path>("active_path"),
                                      field<&Settings::onboarded>("onboarded").or_default());
}

// The file's text: keys in declaration order, two blanks per level, no final line end.
std::string to_file_text(const Settings& settings);

// Unknown keys are skipped and missing ones take their defaults; a repeated key, an
// entry without one of its three keys or a value of the wrong type is an error.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// The changes behind the settings commands.
// Appends {path, label, not managed} unless `path` is registered already (then nothing
// changes, its label neither); a blank label becomes "custom".
void add_binary(Settings& settings, std::string path, std::string label);
// An empty or absent path clears the choice; the path is not checked.
void set_active(Settings& settings, std::optional<std::string> path);
// Drops every entry with exactly this path and clears the choice when it named it.
void remove_binary(Settings& settings, std::string_view path);

}  // namespace app::settings
