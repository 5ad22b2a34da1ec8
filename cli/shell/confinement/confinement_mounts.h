// What the command namespace makes read-only, and the bubblewrap command line that
// makes it: the host's whole tree as it is, a fresh /proc for a process namespace of
// its own (so no process outside, and no /proc/<pid>/root into the host's mounts, is
// in reach), /sys read-only, and every target bound read-only onto itself. A mount
// pins only the path it covers: the folders above a target that commands could rename
// (and then rebuild the target's path beside the mount) are bound onto themselves too,
// since a mount point cannot be renamed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cli/shell/file_gate/protected_paths.h"

namespace tool::shell {

struct MountTarget {
  std::string path;  // clean and absolute
  // Made (with missing parents, 0700) when missing, so nothing can be planted there;
  // otherwise a missing target is not bound.
  bool make_when_missing = false;
  // When a symbolic link on the way lies in a folder commands can write, they could
  // swap it and walk around the mount: a required target then makes confinement
  // impossible, any other is bound as far as it goes.
  bool required = false;
};

// The file gate's protected roots (required), then the home folder's start-up files and
// credential folders the gate refuses by name, and /etc.
std::vector<MountTarget> confinement_targets(const ProtectedPaths& protected_paths,
                                             const std::optional<std::string>& home);

struct MountPlan {
  std::vector<std::string> pinned;     // bound onto themselves, writable as before
  std::vector<std::string> read_only;  // bound read-only onto themselves
};

// Makes the missing folders the targets ask for, then the plan; fails with the reason
// when a required target cannot be pinned. Targets in /proc, /sys and /dev are left to
// the namespace's own handling of those.
std::expected<MountPlan, std::string> prepare_mounts(const std::vector<MountTarget>& targets);

// bubblewrap's arguments up to and including "--", then `program` and `args`.
std::vector<std::string> bwrap_arguments(const MountPlan& plan, const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace tool::shell
