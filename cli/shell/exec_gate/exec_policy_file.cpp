/*
 * Converts the allow and deny lists to policy text and back, and edits the allow list by loading
 * the whole record, changing it and saving it. A failed load returns before the save, and deny
 * rules are carried through an edit as loaded.
 */
#include "cli/shell/exec_gate/exec_policy_file.h"

#include <algorithm>
#include <array>

#include "base/trim.h"

namespace tool::shell {

namespace {
// The order matters: parse_exec_policy takes the parsed lists by index, 0 for allow and 1 for
// deny, so swapping the keys would turn deny rules into allow rules.
constexpr std::array<std::string_view, 2> kExecPolicyKeys{"allow", "deny"};
}  // namespace

std::expected<ExecPolicyData, std::string> parse_exec_policy(std::string_view yaml) {
  auto lists = parse_text_lists(yaml, kExecPolicyKeys);
  if (!lists) return std::unexpected(lists.error());
  return ExecPolicyData{std::move((*lists)[0]), std::move((*lists)[1])};
}

std::string format_exec_policy(const ExecPolicyData& data) {
  const std::array<NamedList, 2> lists{NamedList{"allow", &data.allow}, NamedList{"deny", &data.deny}};
  return format_text_lists(lists);
}

std::expected<ExecPolicyData, PolicyFileError> load_exec_policy_file(const std::filesystem::path& path) {
  auto bytes = read_policy_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  // Two layers: the outer one failed if the read did, the inner one is empty for an absent file,
  // which lets add_exec_rule start from empty lists.
  if (!*bytes) return ExecPolicyData{};
  auto data = parse_exec_policy(**bytes);
  if (!data) return std::unexpected(PolicyFileError{PolicyFileError::Kind::parse, path.native() + ": " + data.error()});
  return std::move(*data);
}

std::expected<void, PolicyFileError> save_exec_policy_file(const std::filesystem::path& path,
                                                           const ExecPolicyData& data) {
  return write_policy_bytes(path, format_exec_policy(data));
}

std::expected<bool, PolicyFileError> add_exec_rule(const std::filesystem::path& path, std::string_view rule) {
  const std::string_view trimmed = base::trim(rule);
  if (trimmed.empty()) return std::unexpected(PolicyFileError{PolicyFileError::Kind::invalid_argument, "exec rule cannot be empty"});
  auto data = load_exec_policy_file(path);
  if (!data) return std::unexpected(data.error());
  // Compares the trimmed rule with entries exactly as loaded, case included.
  if (std::find(data->allow.begin(), data->allow.end(), trimmed) != data->allow.end()) return false;
  data->allow.emplace_back(trimmed);
  if (auto saved = save_exec_policy_file(path, *data); !saved) return std::unexpected(saved.error());
  return true;
}

std::expected<bool, PolicyFileError> remove_exec_rule(const std::filesystem::path& path, std::string_view rule) {
  const std::string_view trimmed = base::trim(rule);
  auto data = load_exec_policy_file(path);
  if (!data) return std::unexpected(data.error());
  const auto before = data->allow.size();
  // Both sides are trimmed here, so naming "ls" removes "ls" and " ls " alike, duplicates
  // included; the size comparison below then tells whether a save is needed.
  std::erase_if(data->allow, [&](const std::string& entry) { return base::trim(entry) == trimmed; });
  if (data->allow.size() == before) return false;
  if (auto saved = save_exec_policy_file(path, *data); !saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace tool::shell
