// The exec gate's decision for one command line, from the built-in refusals and the
// user's allow and deny rules. Nothing is allowed by default. The line is read as the
// shell that runs it reads it (line_reader.h), and what that reading cannot follow is
// refused. Each simple command, those inside loops, conditions, groups, substitutions
// and scripts included, must pass the built-ins and be admitted by an allow rule on its
// own; a deny rule matching the line or any of its commands refuses it all. Where the
// line redirects to or from must then pass the file gate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/shell/exec_gate/exec_rules.h"
#include "cli/shell/exec_gate/tool_binary.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::shell {

struct ExecDecision {
  bool allowed = false;
  // Why it was refused, for the log and the reply; empty when allowed. It never
  // suggests a command that would widen the agent's rights.
  std::string reason;
};

// Where the command runs.
struct ExecScope {
  const FilePolicy& files;
  // The folder the command starts in, which relative redirections and search path
  // entries are taken from; empty: the daemon's own.
  std::string_view working_dir;
  // The shell's search path and the tool's own binary: `kestrelon policy …` passes
  // without a rule only when the shell would run that binary.
  std::string_view search_path;
  std::optional<FileIdentity> tool;
};

// The scope of a command the daemon runs from `working_dir`: its own search path and
// binary.
ExecScope daemon_scope(const FilePolicy& files, std::string_view working_dir);

ExecDecision decide_exec(std::string_view command, const RuleList& allow, const RuleList& deny,
                         const ExecScope& scope);

}  // namespace tool::shell
