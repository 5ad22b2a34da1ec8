// Ed25519 signature checks (release manifests, downloaded code).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace base::ed25519 {

inline constexpr std::size_t public_key_size = 32;
inline constexpr std::size_t signature_size = 64;

// True when `signature` (64 raw bytes) is a valid signature of `message` under
// `public_key` (32 raw bytes). A key or signature of the wrong length, or a key the
// library refuses, is an error, kept apart from a well-formed signature that fails.
std::expected<bool, std::string> verify(std::string_view public_key, std::string_view message,
                                        std::string_view signature);

}  // namespace base::ed25519
