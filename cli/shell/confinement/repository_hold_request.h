// The git wrapper's side of holding a repository while git runs (repository_hold_wire.h).
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "cli/shell/confinement/repository_hold_wire.h"

namespace tool::shell {

struct RepositoryHold {
  // The hold lasts until it is handed back, or this socket is closed.
  base::UniqueFd connection;
  std::vector<FileIdentity> copies;  // each held file's, in the order asked

  // Gives the repository back and waits until it is: what runs next finds it as it is.
  std::expected<void, std::string> hand_back();
};

// What to hold, as descriptors: folders to pin where they are, the innermost first;
// regular files opened for reading, to keep as they are now.
struct HoldAsk {
  std::vector<int> pinned;
  std::vector<int> files;
};

std::expected<RepositoryHold, std::string> hold_repository(const HoldAsk& ask);

// Whether `status` (of a file) is of a copy the launcher holds over one of the agent's
// files: there the agent could have written it.
bool is_held_copy(const struct stat& status);

}  // namespace tool::shell
