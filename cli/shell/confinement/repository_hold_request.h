// The git wrapper's side of holding a repository while git runs (repository_hold_wire.h).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "cli/shell/confinement/repository_hold_wire.h"

namespace tool::shell {

struct RepositoryHold {
  // The hold lasts while this socket, or a copy of it a process inherited, is open.
  base::UniqueFd connection;
  std::vector<FileIdentity> copies;  // each held file's, in the order asked
};

// What to hold, as descriptors: folders to pin where they are, the innermost first;
// regular files opened for reading, to keep as they are now.
struct HoldAsk {
  std::vector<int> pinned;
  std::vector<int> files;
};

std::expected<RepositoryHold, std::string> hold_repository(const HoldAsk& ask);

}  // namespace tool::shell
