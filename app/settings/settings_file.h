// settings.json in the data folder. Reading never fails toward the caller (the defaults
// stand in), and writing never loses what the user had: a file that does not read as
// settings is moved aside, with a log line, before anything replaces it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/settings/settings.h"

namespace app::settings {

std::filesystem::path settings_file(const std::filesystem::path& data_dir);

struct FileProblem {
  enum class Kind { absent, unreadable, malformed };
  Kind kind;
  std::string detail;
};

std::expected<Settings, FileProblem> read_file(const std::filesystem::path& file);

// The file's settings; the defaults when it is missing, unreadable or malformed.
Settings load_file(const std::filesystem::path& file);

// Replaces the file atomically (0600; missing folders are made 0700). A file there that
// cannot be read or parsed is renamed to "settings.json.bad-<ms>" first; when that fails
// nothing is written. Failures are logged, not returned: the caller's change stands in
// memory either way.
void persist(const std::filesystem::path& file, const Settings& settings);

}  // namespace app::settings
