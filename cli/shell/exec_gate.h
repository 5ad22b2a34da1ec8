// The exec gate's decision for one command line, from the built-in refusals and the
// user's allow and deny rules. Nothing is allowed by default. A line is split into its
// simple commands, those inside loops, conditions, groups and substitutions included:
// each must pass the built-ins and be admitted by an allow rule on its own, and a deny
// rule matching the line or any of its commands refuses it all. Where the line
// redirects to or from must then pass the file gate.
#pragma once

#include <string>
#include <string_view>

#include "cli/shell/exec_rules.h"
#include "cli/shell/redirection_check.h"

namespace tool::shell {

struct ExecDecision {
  bool allowed = false;
  // Why it was refused, for the log and the reply; empty when allowed. It never
  // suggests a command that would widen the agent's rights.
  std::string reason;
};

ExecDecision decide_exec(std::string_view command, const RuleList& allow, const RuleList& deny,
                         const RedirectionScope& targets);

}  // namespace tool::shell
