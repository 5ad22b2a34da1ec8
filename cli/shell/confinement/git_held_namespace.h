// The namespace of its own in which the git wrapper (git_wrapper.h) runs git in a
// repository the agent could write: the repository's folder and its common folder at
// fixed places, and over its configuration files the very bytes that were judged,
// read-only, so that nothing a command writes or renames meanwhile changes what git reads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tool::shell {

struct HeldFile {
  std::string held_at;  // where git reads it, below the held folders
  std::string bytes;
};

struct HeldRepository {
  std::string git_dir;                    // bound at kHeldRepository
  std::optional<std::string> common_dir;  // bound at kHeldCommon, in a linked work tree
  std::vector<HeldFile> files;
};

// Moves this process (which must have no other thread) into a user and mount namespace
// of its own made as above; what it mounts there is seen nowhere else, and it keeps no
// capability for what it runs. The error says what could not be done.
std::expected<void, std::string> enter_held_namespace(const HeldRepository& held);

}  // namespace tool::shell
