// What the three policy files share: the folder they live in, reading one whole, the
// mapping-of-text-lists form of the exec and file policies, and the one atomic,
// owner-only writer. A file that exists but cannot be read or understood is shown as
// empty, and a change to it is refused: the user's rules are never replaced by what the
// application failed to read.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tool/cli_error.h"
#include "app/policy/policy_yaml.h"

namespace app::policy {

// $XDG_CONFIG_HOME/kestrelon when that is set, valid UTF-8 and not empty, else
// <home>/.config/kestrelon ("." standing in for an unknown home). Worked out afresh.
std::filesystem::path config_root();

inline constexpr std::string_view kExecPolicyFile = "exec-policy.toml";
inline constexpr std::string_view kFilePolicyFile = "file-policy.toml";
inline constexpr std::string_view kMcpServersFile = "mcp-servers.toml";

// The file's document: a null node when the file is absent or holds no document; the
// error names the file and the reason when it cannot be read or parsed.
std::expected<yaml::Node, std::string> read_document(const std::filesystem::path& file);

// The lists under `keys` of a top-level mapping, in the order of `keys`. An absent key or
// one without a value is an empty list; plain scalars (numbers, true) count as their
// text. A repeated known key, a known key holding anything but a list of scalars, or a
// top level that is not a mapping fail. A null document is all empty lists.
std::expected<std::vector<std::vector<std::string>>, std::string> text_lists(const yaml::Node& document,
                                                                              std::span<const std::string_view> keys);

using NamedList = std::pair<std::string_view, const std::vector<std::string>*>;
// Block form, empty lists left out, "{}" when all are empty; ends with a line break.
std::string format_text_lists(std::span<const NamedList> lists);

// Replaces the file atomically with mode 0600, its missing folders made 0700. Errors:
// CliError::Spawn with the system's text.
std::expected<void, tool::CliError> write_policy(const std::filesystem::path& file, std::string_view text);

// The refusal of a change to a file that could not be read.
tool::CliError unreadable_refusal(const std::string& reason);

}  // namespace app::policy
