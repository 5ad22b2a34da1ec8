// What the command namespace keeps from the agent whatever the file policy allows, as
// the protected paths' one table says (protected_paths.h): the paths no command may
// change (kept) and the paths no command may even read (masked), and the variables that
// lead to the desktop session. Fixed for the daemon's life.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/shell/confinement/command_bounds.h"
#include "cli/shell/confinement/git_programs.h"
#include "cli/shell/file_gate/protected_paths.h"

namespace tool::shell {

struct MaskStandIn {
  std::string path;  // clean and absolute
  StandIn shape;
};

struct NamespaceGround {
  std::optional<std::string> home;  // clean and absolute
  // Never writable: each stays read-only even inside a folder the agent may write, and
  // where it is missing nothing can be made in its place. Clean and absolute, each both
  // as given and with its links resolved.
  std::vector<std::string> kept;
  // Never readable: an empty read-only folder or file in its place. Also kept.
  std::vector<std::string> masked;
  // Made empty where they are missing when a namespace is made (make_stand_ins), so that
  // their masks cover what the user makes there later.
  std::vector<MaskStandIn> stand_ins;
  // Variables that lead to the desktop session's channels, and those of the daemon's
  // environment whose names mark a secret (secret_variables.h): unset for every command.
  std::vector<std::string> hidden_variables;
  bool runs_as_root = false;  // the daemon's user is the machine's root
  // Where git lies, each place covered by the tool's git wrapper; none without git.
  std::optional<GitPrograms> git;
  CommandBounds bounds;  // what the commands may grow to
};

NamespaceGround ground_for_this_user(const ProtectedPaths& protected_paths, const std::optional<std::string>& home);

}  // namespace tool::shell
