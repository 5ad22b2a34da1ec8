// A git repository's own files that decide what git runs: its configuration (which can
// name programs git starts: a monitor, a pager, an editor, filters, hooks), its hooks,
// its info folder (attributes choose the filters) and the nested repositories of its
// submodules and worktrees. A write there by the agent would make any git command the
// user allowed run the agent's code, so the file gate refuses such writes everywhere,
// the transfer folder included, as it refuses the policy files.
#pragma once

#include <string>
#include <string_view>

namespace tool::shell {

// Why writing `path` (clean, absolute) could change what git runs; empty when it cannot.
// Judged on the path's `.git` components and on the folders along it that git would
// take for a bare repository (HEAD, objects/ and refs/), as they are on disk now or
// would be once this write made one of a folder that already holds a configuration.
std::string repository_config_reason(std::string_view path);

}  // namespace tool::shell
