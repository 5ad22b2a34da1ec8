// exec-policy.toml as the application keeps it: the user's allow and deny rules for the
// commands the cloud agent may run. Rules are opaque texts here, stored exactly as given.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tool/cli_error.h"
#include "platform/invocation.h"

namespace app::policy::exec {

struct ExecFile {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const ExecFile&) const = default;
};

// What the settings view shows: {"mode", "allow", "deny", "builtin_deny"}; mode is
// "allowlist" while the allow list holds an entry, else "default_deny".
struct ExecPolicyView {
  ExecFile file;
  platform::Json to_json() const;
};

// The file as it is; empty when absent, unreadable or not understood.
ExecFile load(const std::filesystem::path& file);
// The file for a change: absent is empty, unreadable is the refusal.
std::expected<ExecFile, tool::CliError> load_for_change(const std::filesystem::path& file);
std::expected<void, tool::CliError> save(const std::filesystem::path& file, const ExecFile& content);
ExecPolicyView view(const std::filesystem::path& file);

// Appends the pattern unless the list holds it already; writes the file either way. A
// blank rule and a /…/ rule that is no valid expression are refused.
std::expected<void, tool::CliError> add_allow(const std::filesystem::path& file, const std::string& pattern);
std::expected<void, tool::CliError> add_deny(const std::filesystem::path& file, const std::string& pattern);
// Drops every equal entry; writes the file either way.
std::expected<void, tool::CliError> remove_allow(const std::filesystem::path& file, const std::string& pattern);
std::expected<void, tool::CliError> remove_deny(const std::filesystem::path& file, const std::string& pattern);

// The interactive programs the daemon always refuses, as the view lists them.
const std::vector<std::string>& builtin_deny();

}  // namespace app::policy::exec
