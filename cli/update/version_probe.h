// Runs a staged build before it replaces the running one: a build that cannot even
// print its version is never installed, and its version says whether it is older.
#pragma once

#include <chrono>
#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tool::update {

struct Version {
  long major = 0;
  long minor = 0;
  long patch = 0;
  auto operator<=>(const Version&) const = default;
};

// The first three dot-separated runs of digits in `text` ("kestrelon version v0.5.48").
std::optional<Version> first_version(std::string_view text);

// `binary --version` with self-update switched off, stdin from the null device and a
// time limit; answers its standard output.
std::expected<std::string, std::string> probe_version(const std::filesystem::path& binary,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tool::update
