// How the exec and the file policy read their file: once at the daemon's start, and again
// each time its modification time moves past the one last read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/shell/daemon_log.h"
#include "cli/shell/policy_yaml.h"

namespace tool::shell {

template <class Data>
using PolicyParser = std::expected<Data, std::string> (*)(std::string_view);

// The file's rules and the modification time they were read at; none when the file is
// missing, unreadable or does not parse, and the policy starts empty.
template <class Data>
std::optional<std::pair<Data, std::int64_t>> load_policy_file(const std::filesystem::path& path,
                                                              PolicyParser<Data> parse) {
  auto bytes = read_policy_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto data = parse(**bytes);
  if (!data) return std::nullopt;
  return std::pair{std::move(*data), modification_time(path).value_or(0)};
}

// The file's rules read again after it changed. A file that vanished, cannot be read or
// does not parse is an error, logged under `kind` ("exec", "file"): the rules in force stay.
template <class Data>
std::expected<Data, std::string> reread_policy_file(const std::filesystem::path& path, std::string_view kind,
                                                    PolicyParser<Data> parse) {
  auto bytes = read_policy_bytes(path);
  if (!bytes || !*bytes) {
    std::string message = bytes ? path.native() + ": file vanished" : bytes.error().message;
    logf("agent-shell: {}-policy reload read failed: {}", kind, message);
    return std::unexpected(std::move(message));
  }
  auto data = parse(**bytes);
  if (!data) {
    logf("agent-shell: {}-policy reload parse failed: {}", kind, data.error());
    return std::unexpected(std::move(data.error()));
  }
  return std::move(*data);
}

}  // namespace tool::shell
