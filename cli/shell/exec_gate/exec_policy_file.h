// The exec-policy file (exec-policy.toml in the policy folder): "allow" and "deny"
// lists of rules, edited by `kestrelon policy exec …` and by the desktop application.
// A file that cannot be read or parsed is never overwritten: the change is refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/policy_yaml.h"

namespace tool::shell {

struct ExecPolicyData {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

std::expected<ExecPolicyData, std::string> parse_exec_policy(std::string_view yaml);
std::string format_exec_policy(const ExecPolicyData& data);

// An absent file is an empty record.
std::expected<ExecPolicyData, PolicyFileError> load_exec_policy_file(const std::filesystem::path& path);
std::expected<void, PolicyFileError> save_exec_policy_file(const std::filesystem::path& path,
                                                           const ExecPolicyData& data);

// Both answer whether the file changed; "unchanged" writes nothing.
std::expected<bool, PolicyFileError> add_exec_rule(const std::filesystem::path& path, std::string_view rule);
std::expected<bool, PolicyFileError> remove_exec_rule(const std::filesystem::path& path, std::string_view rule);

}  // namespace tool::shell
