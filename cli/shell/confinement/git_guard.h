// Git settings every agent command runs with, so that a repository configuration an
// allowed program wrote through its arguments (where the file gate cannot see) cannot
// make git run a program of the agent's: the monitor, hooks, pager, editors, password
// and credential helpers, signing programs, the ssh and proxy commands, the ext::
// transport and bare repositories git would find on its own. Git ranks its
// command-scope settings (GIT_CONFIG_COUNT, _KEY_n, _VALUE_n) above any file's, and
// its environment variables above both; what the user's own environment already sets
// for these stays as the user set it. The exec gate refuses every way a command line
// could change these variables or hand git settings of its own.
//
// Settings that name a driver or tool of their own (filter.X.clean, diff.X.textconv,
// merge.X.driver, trailer.X.command, remote.X.uploadpack, alias.X, …), diff.external
// and include.path cannot be overruled by a value: git reads them only from
// configuration files, and none of those is the agent's to write (the file gate
// refuses a repository's configuration, hooks and info folder and the user's own git
// configuration; the exec gate refuses HOME, XDG_ and GIT_CONFIG_* changes and git's
// -c, --config-env, --git-dir and --work-tree). A git started for another repository
// on this machine (a push to a local one runs its hooks) would drop the command-scope
// settings, so the local transport is switched off.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool::shell {

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The entries to add to an agent command's environment, given the one it inherits.
EnvironmentEntries git_guard_environment(const EnvironmentLookup& inherited);
// The same for this process's environment.
EnvironmentEntries git_guard_environment();

}  // namespace tool::shell
