// The detached signature beside a release asset: the Ed25519 signature, in standard
// Base64, of the raw SHA-256 digest of the asset's bytes.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace tool::update {

// GET <asset URL>.sig before `deadline` and checks it against `bytes` with the
// Base64 `public_key`. Any failure means the bytes must not be installed.
std::expected<void, std::string> verify_release_signature(std::string_view asset_url, std::string_view public_key,
                                                          std::string_view bytes,
                                                          std::chrono::steady_clock::time_point deadline);

}  // namespace tool::update
