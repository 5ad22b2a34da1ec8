/*
 * Checks base::ed25519::verify against two known signatures, then against altered signatures,
 * messages and keys. from_hex fills the vectors array with raw bytes before a test runs. The
 * result has two layers, an error for input of the wrong size and otherwise a bool for the match,
 * so the tests compare with true or false instead of asking whether a value is present.
 */
#include "base/ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes two digits per step, so "d75a" gives the bytes 0xd7 and 0x5a. An odd last digit is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Test vectors 1 and 2 of the Ed25519 RFC (empty and one-byte message).
struct Vector {
  std::string key;
  std::string message;
  std::string signature;
};

const Vector vectors[] = {
    {from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
     from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
              "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), "\x72",
     from_hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e"
              "458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
};

TEST(Ed25519, AcceptsTheReferenceSignaturesAndNothingAltered) {
  for (const auto& v : vectors) {
    EXPECT_EQ(base::ed25519::verify(v.key, v.message, v.signature), true);

    // One changed bit must be enough to fail the check, and it must fail as false, not as an
    // error, since the length is still right.
    std::string flipped = v.signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    EXPECT_EQ(base::ed25519::verify(v.key, v.message, flipped), false);

    EXPECT_EQ(base::ed25519::verify(v.key, v.message + "x", v.signature), false);

    std::string other_key = v.key;
    other_key[0] = static_cast<char>(other_key[0] ^ 0x80);
    EXPECT_EQ(base::ed25519::verify(other_key, v.message, v.signature), false);
  }
  // Each vector's signature under the other's key.
  EXPECT_EQ(base::ed25519::verify(vectors[0].key, vectors[1].message, vectors[1].signature), false);
}

TEST(Ed25519, WrongLengthsAreErrorsNotFailedChecks) {
  // The intact key is 32 bytes and the signature 64, so each case is one byte short, one byte long
  // or empty on one side only.
  const auto& v = vectors[1];
  const struct {
    std::string key;
    std::string signature;
  } cases[] = {
      {v.key.substr(0, 31), v.signature},
      {v.key + "x", v.signature},
      {"", v.signature},
      {v.key, v.signature.substr(0, 63)},
      {v.key, v.signature + "x"},
      {v.key, ""},
  };
  for (const auto& c : cases) {
    const auto result = base::ed25519::verify(c.key, v.message, c.signature);
    ASSERT_FALSE(result) << c.key.size() << " " << c.signature.size();
    EXPECT_NE(result.error().find("bytes"), std::string::npos) << result.error();
  }
}

}  // namespace
