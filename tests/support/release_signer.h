// A release signing key of the tests' own, so they can publish builds the tool's updater
// and the app's tool acquisition accept, and signatures they must refuse.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

class ReleaseSigner {
 public:
  ReleaseSigner();  // a fresh Ed25519 key pair

  // The public key as the verifiers take it: standard Base64 of its 32 bytes.
  const std::string& public_key() const { return public_key_; }
  // The 64 signature bytes over the raw SHA-256 digest of `binary`, in standard Base64.
  std::string sign(std::string_view binary) const;

 private:
  std::string private_key_;  // the 32-byte seed
  std::string public_key_;
};

}  // namespace test_support
