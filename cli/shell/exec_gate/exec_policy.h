// The daemon's exec policy: the rules of exec-policy.toml, reloaded when the file's
// modification time advances, and the manifest sent with every hello. A file that
// turns unreadable or invalid keeps the last good rules in force.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/shell/exec_gate/exec_gate.h"
#include "cli/shell/exec_gate/exec_policy_file.h"

namespace tool::shell {

struct ExecManifest {
  std::string mode;  // "allowlist" with at least one allow rule, else "default-deny"
  std::vector<std::string> allowed;
  std::vector<std::string> denied_extra;
  std::vector<std::string> builtin_denied;

  // {"mode", "allowed", "denied_extra" (left out when empty), "builtin_denied"}
  nlohmann::ordered_json to_json() const;
};

class ExecPolicy {
 public:
  // Loads the file; an absent, unreadable or invalid one gives an empty policy.
  explicit ExecPolicy(std::filesystem::path file);
  // Fixed rules, for tests and benchmarks; never reloads.
  explicit ExecPolicy(const ExecPolicyData& data);

  // Rereads the file when it changed; logs and returns a read or parse failure.
  std::expected<void, std::string> maybe_reload();
  ExecDecision decide(std::string_view command, const ExecScope& scope) const;
  ExecManifest manifest() const;

 private:
  struct Rules {
    RuleList allow;
    RuleList deny;
  };
  static std::shared_ptr<const Rules> compile(const ExecPolicyData& data);
  std::shared_ptr<const Rules> rules() const;

  std::filesystem::path path_;
  // Decisions read the rules without a lock: a reload swaps them whole.
  std::atomic<std::shared_ptr<const Rules>> rules_;
  std::mutex reload_mutex_;            // guards mtime_
  std::optional<std::int64_t> mtime_;  // none: never loaded from the file
};

}  // namespace tool::shell
