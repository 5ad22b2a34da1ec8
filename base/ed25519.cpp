/*
 * Checks one Ed25519 signature over a message held whole in memory, using OpenSSL's EVP interface.
 * The two lengths are tested first, then the key object and a verification context are built; a
 * failure in any of these steps comes back as an error text. Only the last call decides between
 * true and false.
 */
#include "base/ed25519.h"

#include <openssl/evp.h>

#include <memory>

#include <fmt/format.h>

namespace base::ed25519 {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reinterprets without copying, so the pointer is good only while the viewed text lives.
const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::expected<bool, std::string> verify(std::string_view public_key, std::string_view message,
                                        std::string_view signature) {
  // A 31-byte key stops here with a message naming both 32 and 31.
  if (public_key.size() != public_key_size) {
    return std::unexpected(fmt::format("Ed25519 public key must be {} bytes, got {}",
                                       public_key_size, public_key.size()));
  }
  if (signature.size() != signature_size) {
    return std::unexpected(fmt::format("Ed25519 signature must be {} bytes, got {}",
                                       signature_size, signature.size()));
  }
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, bytes_of(public_key), public_key.size()));
  if (!key) return std::unexpected(std::string("Ed25519 public key refused"));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // named here.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(std::string("Ed25519 verification unavailable"));
  }
  // Ed25519 is one-shot: the whole message goes in a single call. Any result other
  // than 1 (0 for a bad signature, negative for a malformed one) means "not valid".
  return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                          message.size()) == 1;
}

}  // namespace base::ed25519
