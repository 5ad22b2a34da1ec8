/*
 * Loads, changes and saves the allow and deny rules for commands, and builds the view of them for
 * the settings page. The public add and remove calls pick a list by member pointer and share one
 * path: load_for_change, edit in memory, then save, which writes both lists back. Viewing goes
 * through load instead, which turns a read failure into empty lists. No content is cached, so each
 * call starts from the file on disk.
 */
#include "app/policy/exec_policy.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "app/log_targets.h"
#include "app/policy/policy_file.h"
#include "base/log.h"
#include "base/trim.h"

namespace app::policy::exec {
namespace {
// The order is a contract with read, which takes list 0 as allow and list 1 as deny; swapping the
// keys would exchange the two lists.
constexpr std::array<std::string_view, 2> kKeys = {"allow", "deny"};

std::expected<ExecFile, std::string> read(const std::filesystem::path& file) {
  auto document = read_document(file);
  if (!document) return std::unexpected(document.error());
  auto lists = text_lists(*document, kKeys);
  if (!lists) return std::unexpected(file.string() + ": " + lists.error());
  return ExecFile{std::move((*lists)[0]), std::move((*lists)[1])};
}

using Member = std::vector<std::string> ExecFile::*;

// The daemon skips a blank rule and a /…/ rule whose expression does not compile, so
// such a rule would sit in the list doing nothing; it is refused here instead.
std::expected<void, tool::CliError> check_exec_rule(const std::string& pattern) {
  const std::string_view rule = base::trim(pattern);
  if (rule.empty()) return std::unexpected(tool::CliError::parse("a command rule cannot be empty"));
  // A rule not enclosed in slashes is plain text and passes. The length test keeps a lone "/" from
  // counting as both delimiters, which would make size() - 2 below wrap around. "/^git /" is
  // compiled as "^git ".
  if (rule.size() < 2 || rule.front() != '/' || rule.back() != '/') return {};
  RE2::Options options;
  // RE2 would otherwise log a bad expression itself; the reason goes back to the caller instead.
  options.set_log_errors(false);
  const RE2 compiled(rule.substr(1, rule.size() - 2), options);
  if (compiled.ok()) return {};
  return std::unexpected(
      tool::CliError::parse("'" + std::string(rule) + "' is not a valid regular expression: " + compiled.error()));
}

// The rule is checked before the file is touched. Trimming serves the check only: the pattern is
// compared and stored as given, so "ls" and " ls" are two entries.
std::expected<void, tool::CliError> add(const std::filesystem::path& file, Member list, const std::string& pattern) {
  if (auto valid = check_exec_rule(pattern); !valid) return valid;
  auto content = load_for_change(file);
  if (!content) return std::unexpected(content.error());
  auto& entries = (*content).*list;
  if (std::ranges::find(entries, pattern) == entries.end()) entries.push_back(pattern);
  return save(file, *content);
}

// The rule is not checked here, so one that add would refuse can still be removed if it is in the
// file.
std::expected<void, tool::CliError> remove(const std::filesystem::path& file, Member list, const std::string& pattern) {
  auto content = load_for_change(file);
  if (!content) return std::unexpected(content.error());
  std::erase((*content).*list, pattern);
  return save(file, *content);
}

}  // namespace

const std::vector<std::string>& builtin_deny() {
  static const std::vector<std::string> names = {"vim",  "vi",     "nano", "emacs",  "less",   "more",  "man",
                                                 "top",  "htop",   "btop", "ssh",    "telnet", "sudo",  "su",
                                                 "doas", "tmux",   "screen", "reboot", "shutdown", "halt"};
  return names;
}

platform::Json ExecPolicyView::to_json() const {
  platform::Json out;
  // The mode is derived, not stored, and deny rules do not affect it: an empty allow list with
  // "rm" denied is still "default_deny".
  out["mode"] = file.allow.empty() ? "default_deny" : "allowlist";
  out["allow"] = file.allow;
  out["deny"] = file.deny;
  out["builtin_deny"] = builtin_deny();
  return out;
}

ExecFile load(const std::filesystem::path& file) { return read(file).value_or(ExecFile{}); }

// Keeps the error that load drops. A change built on load's empty fallback would, once saved,
// replace the rules of an unreadable file with little or nothing.
std::expected<ExecFile, tool::CliError> load_for_change(const std::filesystem::path& file) {
  auto content = read(file);
  if (!content) return std::unexpected(unreadable_refusal(content.error()));
  return std::move(*content);
}

std::expected<void, tool::CliError> save(const std::filesystem::path& file, const ExecFile& content) {
  // The lists hold pointers into `content`, which must stay alive until the text is formatted.
  const std::array<NamedList, 2> lists = {NamedList{"allow", &content.allow}, NamedList{"deny", &content.deny}};
  if (auto written = write_policy(file, format_text_lists(lists)); !written) return written;
  base::log::info(log_targets::kPolicy, "", {{"action", "exec_policy_write"}, {"outcome", "ok"},
                             {"allow", content.allow.size()}, {"deny", content.deny.size()}});
  return {};
}

ExecPolicyView view(const std::filesystem::path& file) { return ExecPolicyView{load(file)}; }

std::expected<void, tool::CliError> add_allow(const std::filesystem::path& file, const std::string& pattern) {
  return add(file, &ExecFile::allow, pattern);
}
std::expected<void, tool::CliError> add_deny(const std::filesystem::path& file, const std::string& pattern) {
  return add(file, &ExecFile::deny, pattern);
}
std::expected<void, tool::CliError> remove_allow(const std::filesystem::path& file, const std::string& pattern) {
  return remove(file, &ExecFile::allow, pattern);
}
std::expected<void, tool::CliError> remove_deny(const std::filesystem::path& file, const std::string& pattern) {
  return remove(file, &ExecFile::deny, pattern);
}

}  // namespace app::policy::exec
