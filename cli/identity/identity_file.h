// The saved login: the bundle's JSON object in identity.json at the state root, owner
// only. Written whole or not at all, so a reader sees the old login or the new one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "cli/identity/bundle.h"

namespace tool::identity {

struct IdentityFileError {
  enum class Kind {
    not_found,   // nobody is logged in
    unreadable,  // the file is there but cannot be read
    corrupt,     // not a bundle object: "parse <path>: …"
    invalid,     // a bundle that fails validation: "invalid identity at <path>: …"
    not_saved,   // validation or the write failed; the previous file is untouched
    not_removed,
  };
  Kind kind;
  std::string message;
};

// Validates, then replaces the file atomically with mode 0600, creating missing
// folders owner-only (0700).
std::expected<void, IdentityFileError> save_identity(const Bundle& bundle, const std::filesystem::path& path);

// The stored bundle, validated; expiry is the caller's to check.
std::expected<Bundle, IdentityFileError> load_identity(const std::filesystem::path& path);

// Removes the file; a missing file is no error.
std::expected<void, IdentityFileError> clear_identity(const std::filesystem::path& path);

}  // namespace tool::identity
