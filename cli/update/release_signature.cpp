/*
 * Checks a downloaded release against a detached signature fetched from the same URL with `.sig`
 * added. The public key is decoded and measured first, so a build with a bad key fails before a
 * request goes out. The signature text is then fetched under a size cap and whatever is left of
 * the caller's deadline, decoded, measured and checked over the SHA-256 digest of the bytes.
 */
#include "cli/update/release_signature.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/http.h"
#include "base/sha256.h"
#include "base/trim.h"

namespace tool::update {

namespace {

constexpr std::size_t kMaxSignatureBytes = 1024;
// Turns each pair of hex digits back into one byte, 64 characters into 32, because the signature
// covers the raw digest and not its hex text. "0a" becomes the byte 10.
std::string raw_digest(std::string_view bytes) {
  const std::string hex = base::sha256::hex_of(bytes);
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

// Never answers less than 1 ms, so a deadline that has already passed yields a tiny positive limit
// instead of zero or a negative one.
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

}  // namespace

std::expected<void, std::string> verify_release_signature(std::string_view asset_url, std::string_view public_key,
                                                          std::string_view bytes,
                                                          std::chrono::steady_clock::time_point deadline) {
  const auto key = base::base64::decode(public_key);
  if (!key) return std::unexpected(fmt::format("embedded public key is invalid (len=0): {}", key.error()));
  if (key->size() != base::ed25519::public_key_size) {
    return std::unexpected(fmt::format("embedded public key is invalid (len={}): want {} bytes", key->size(),
                                       base::ed25519::public_key_size));
  }

  const std::string url = fmt::format("{}.sig", asset_url);
  std::string text;
  const base::http::StreamHandlers handlers{
      .on_head = {},
      .on_body =
          [&text](std::string_view piece) {
            // The text never grows past the cap, so the subtraction cannot wrap: with 1000 bytes
            // held, a 100-byte piece adds 24 and stops the transfer.
            text.append(piece.substr(0, kMaxSignatureBytes - text.size()));
            return text.size() >= kMaxSignatureBytes ? base::http::Flow::Stop : base::http::Flow::Continue;
          },
  };
  auto end = base::http::stream({.method = "GET",
                                 .url = url,
                                 .headers = {},
                                 .body = std::nullopt,
                                 .time_limit = remaining(deadline),
                                 .connect_limit = std::nullopt},
                                handlers);
  if (!end) return std::unexpected(fmt::format("GET {}: {}", url, end.error().message));
  if (end->status != 200) return std::unexpected(fmt::format("signature not available (server returned {})", end->status));
  if (end->body_error) return std::unexpected(fmt::format("read signature: {}", *end->body_error));

  const auto signature = base::base64::decode(base::trim(text));
  if (!signature) return std::unexpected(fmt::format("decode signature: {}", signature.error()));
  if (signature->size() != base::ed25519::signature_size) {
    return std::unexpected(
        fmt::format("signature wrong size ({}, want {})", signature->size(), base::ed25519::signature_size));
  }
  // The outer result reports a check that could not be carried out, the inner one a signature that
  // does not match; both refuse the bytes.
  const auto verified = base::ed25519::verify(*key, raw_digest(bytes), *signature);
  if (!verified) return std::unexpected(fmt::format("ed25519 signature check failed: {}", verified.error()));
  if (!*verified) return std::unexpected(std::string("ed25519 signature does not match"));
  return {};
}

}  // namespace tool::update
