// The file-policy file (file-policy.toml in the policy folder): "read_allow" and
// "write_allow" lists of paths or patterns, edited by `kestrelon policy file …` and by
// the desktop application. A file that cannot be read or parsed is never overwritten.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/policy_yaml.h"
#include "cli/shell/file_gate/protected_paths.h"

namespace tool::shell {

struct FilePolicyData {
  std::vector<std::string> read_allow;
  std::vector<std::string> write_allow;
};

std::expected<FilePolicyData, std::string> parse_file_policy(std::string_view yaml);
std::string format_file_policy(const FilePolicyData& data);

// An absent file is an empty record.
std::expected<FilePolicyData, PolicyFileError> load_file_policy_file(const std::filesystem::path& path);
std::expected<void, PolicyFileError> save_file_policy_file(const std::filesystem::path& path,
                                                           const FilePolicyData& data);

// A user's path for the lists: trimmed, "~" and $NAME expanded, absolute, clean, links
// resolved (a pattern keeps its last component as written).
std::expected<std::string, PolicyFileError> resolve_user_path(std::string_view text);

struct FileAddResult {
  std::string resolved;
  bool changed = false;
};

// Adds the resolved path to the lists asked for; a protected path is refused.
std::expected<FileAddResult, PolicyFileError> add_file_path(const std::filesystem::path& path, std::string_view text,
                                                            bool read, bool write, const ProtectedPaths& protect);
// Drops the resolved path from both lists; answers whether the file changed.
std::expected<bool, PolicyFileError> remove_file_path(const std::filesystem::path& path, std::string_view text);

}  // namespace tool::shell
