/*
 * Keeps the compiled allow and deny lists behind one atomic pointer. A reload compiles a fresh
 * pair and stores it, while a decision or manifest loads the pointer once and works from that
 * snapshot, so both lists come from the same load.
 */
#include "cli/shell/exec_gate/exec_policy.h"

#include <mutex>

#include "cli/shell/exec_gate/builtin_refusals.h"
#include "cli/shell/policy_reload.h"

namespace tool::shell {

nlohmann::ordered_json ExecManifest::to_json() const {
  nlohmann::ordered_json out;
  out["mode"] = mode;
  out["allowed"] = allowed;
  if (!denied_extra.empty()) out["denied_extra"] = denied_extra;
  out["builtin_denied"] = builtin_denied;
  return out;
}

std::shared_ptr<const ExecPolicy::Rules> ExecPolicy::compile(const ExecPolicyData& data) {
  return std::make_shared<const Rules>(Rules{RuleList::compile(data.allow), RuleList::compile(data.deny)});
}

// Starting from compiled empty lists keeps rules_ non-null when the load fails; mtime_ then stays
// unset, so the next maybe_reload that finds a modification time rereads.
ExecPolicy::ExecPolicy(std::filesystem::path file) : path_(std::move(file)), rules_(compile({})) {
  auto loaded = load_policy_file<ExecPolicyData>(path_, parse_exec_policy);
  if (!loaded) return;
  rules_.store(compile(loaded->first));
  mtime_ = loaded->second;
}

ExecPolicy::ExecPolicy(const ExecPolicyData& data) : rules_(compile(data)) {}

std::expected<void, std::string> ExecPolicy::maybe_reload() {
  if (path_.empty()) return {};
  const auto mtime = modification_time(path_);
  if (!mtime) return {};
  const std::lock_guard lock(reload_mutex_);
  // Equal or older times are skipped: with 100 stored, a file put back with time 90 is not reread.
  if (mtime_ && *mtime <= *mtime_) return {};
  auto data = reread_policy_file<ExecPolicyData>(path_, "exec", parse_exec_policy);
  // mtime_ stays as it was on failure, so the next call tries again.
  if (!data) return std::unexpected(std::move(data.error()));
  rules_.store(compile(*data));
  // Taken before the read, so a later write still counts as newer.
  mtime_ = *mtime;
  return {};
}

std::shared_ptr<const ExecPolicy::Rules> ExecPolicy::rules() const { return rules_.load(); }

ExecDecision ExecPolicy::decide(std::string_view command, const ExecScope& scope) const {
  const auto current = rules();
  return decide_exec(command, current->allow, current->deny, scope);
}

ExecManifest ExecPolicy::manifest() const {
  const auto current = rules();
  ExecManifest out;
  out.mode = current->allow.empty() ? "default-deny" : "allowlist";
  out.allowed = current->allow.texts();
  out.denied_extra = current->deny.texts();
  out.builtin_denied = builtin_interactive_programs();
  const auto& labels = builtin_destructive_labels();
  out.builtin_denied.insert(out.builtin_denied.end(), labels.begin(), labels.end());
  return out;
}

}  // namespace tool::shell
