// The built tool on the stand-in's release feed, signed with a demo key of the stand-in's
// own. The tool and the application take that key only from KESTRELON_RELEASE_KEY, and
// only for a loopback feed, so the demo key can never vouch for a remote build.
//
// The key file holds the 32-byte Ed25519 seed in standard Base64, owner-only (0600); it
// is made at the first start and kept. Beside it, <file>.pub holds the public key as
// KESTRELON_RELEASE_KEY takes it (standard Base64 of its 32 bytes).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

struct DemoReleaseKey {
  std::string seed;        // 32 raw bytes
  std::string public_key;  // standard Base64 of the 32 public key bytes
};

// The bytes of a file the demo road keeps (a key, a build, an installer).
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path);

// Loads the key at `file`, or makes one there (missing folders included) when there is
// none; a file that holds no key is an error and is left as it is. Writes <file>.pub.
std::expected<DemoReleaseKey, std::string> load_or_make_release_key(const std::filesystem::path& file);

// The detached signature the feed serves: the 64 Ed25519 signature bytes over the raw
// SHA-256 digest of `binary`, in standard Base64.
std::expected<std::string, std::string> sign_release(const DemoReleaseKey& key, std::string_view binary);

// Reads `binary`, signs it with the key at `key_file` and publishes both on the feed.
// Returns the key, whose public half the caller hands to the programs.
std::expected<DemoReleaseKey, std::string> publish_signed_build(Server& server, const std::filesystem::path& binary,
                                                                const std::filesystem::path& key_file);

}  // namespace devservice
