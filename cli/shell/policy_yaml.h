// The policy files' common form: YAML (whatever their ".toml" names say) holding a
// mapping whose known keys each hold a list of texts. Reading is strict about the
// shape of the known keys and ignores the others; writing keeps exactly the known keys.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool::shell {

struct PolicyFileError {
  enum class Kind { read, parse, write, invalid_argument };
  Kind kind;
  std::string message;
};

// The file's bytes; none when it does not exist. A file that is not a regular file or
// is larger than a policy file can sensibly be is a read error.
std::expected<std::optional<std::string>, PolicyFileError> read_policy_bytes(const std::filesystem::path& path);

// One list per key, in the order of `keys`; absent or null keys give empty lists, as
// does an empty document. Messages name the key and what was found.
std::expected<std::vector<std::vector<std::string>>, std::string> parse_text_lists(
    std::string_view yaml, std::span<const std::string_view> keys);

using NamedList = std::pair<std::string_view, const std::vector<std::string>*>;
// Every text double-quoted, so leading blanks, "#", ":" and the like survive a reread.
std::string format_text_lists(std::span<const NamedList> lists);

// Atomic replacement, mode 0600; missing folders are made 0700.
std::expected<void, PolicyFileError> write_policy_bytes(const std::filesystem::path& path, std::string_view bytes);

// The file's modification time in nanoseconds; none when its status cannot be read.
std::optional<std::int64_t> modification_time(const std::filesystem::path& path);

}  // namespace tool::shell
