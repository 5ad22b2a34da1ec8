/*
 * Creates a random Ed25519 key pair through OpenSSL and signs builds with it. The constructor
 * keeps the seed and the encoded public key; sign() loads the key from that seed on each call,
 * hashes the input and signs the digest.
 */
#include "support/release_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "base/base64.h"
#include "base/sha256.h"

namespace test_support {

namespace {

// Lets unique_ptr release the OpenSSL object on every path, including the throws below.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Key key_from_seed(const std::string& seed) {
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                       seed.size()));
  if (!key) throw std::runtime_error("cannot load the test signing key");
  return key;
}

std::string raw_digest(std::string_view bytes) {
  const std::string hex = base::sha256::hex_of(bytes);
  std::string raw;
  // Turns each pair of hex digits into one byte, `ff` into 255, so the signed message is the 32
  // raw bytes and not their 64 hex characters.
  for (std::size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

}  // namespace

ReleaseSigner::ReleaseSigner() : private_key_(32, '\0') {
  if (RAND_bytes(reinterpret_cast<unsigned char*>(private_key_.data()), 32) != 1) throw std::runtime_error("RAND_bytes");
  const Key key = key_from_seed(private_key_);
  std::string raw(32, '\0');
  // Passed in as the buffer's capacity and set by the call to the number of bytes written.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) {
    throw std::runtime_error("cannot read the test public key");
  }
  public_key_ = base::base64::encode(raw);
}

std::string ReleaseSigner::sign(std::string_view binary) const {
  const Key key = key_from_seed(private_key_);
  const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  const std::string message = raw_digest(binary);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // The context is tested first because the calls after it use it. No digest is named, since
  // Ed25519 does its own hashing and OpenSSL takes its message in one call, not in updates.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("cannot sign");
  }
  return base::base64::encode(signature);
}

}  // namespace test_support
