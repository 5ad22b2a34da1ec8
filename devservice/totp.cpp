/*
 * Computes one-time codes from a raw key and a time, and converts keys to and from Base32 text.
 * Both conversions move bits through a small buffer, where bits counts those not yet written out.
 * code_for_secret chains decoding and code_at for callers that hold only the text.
 */
#include "devservice/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace devservice::totp {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    // Old bits run off the top of the buffer harmlessly, as only the lowest few are still unread.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 0x1f];
      bits -= 5;
    }
  }
  // Pads the last group with zero bits: "f" leaves 110, which becomes 11000, giving "MY".
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 0x1f];
  return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto at = kAlphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (at == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(at);
    bits += 5;
    if (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

std::string code_at(std::string_view key, std::int64_t unix_seconds, int digits) {
  const auto step = static_cast<std::uint64_t>(unix_seconds / kStepSeconds);
  std::array<unsigned char, 8> counter{};
  // The counter goes in big-endian, so step 1 sets only the last byte.
  for (int i = 0; i < 8; ++i) counter[7 - i] = static_cast<unsigned char>(step >> (8 * i));
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_size = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter.data(), counter.size(), mac.data(), &mac_size);
  // Dynamic truncation: four bytes at the offset the last nibble names.
  const unsigned offset = mac[mac_size - 1] & 0x0f;
  // Clearing the top bit keeps the value below 2^31. The offset is at most 15, so the four bytes
  // fit in SHA-1's 20.
  const std::uint32_t value = ((mac[offset] & 0x7fu) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) |
                              mac[offset + 3];
  std::uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(value % modulus);
  return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
}

std::string code_for_secret(std::string_view base32_secret, std::int64_t unix_seconds) {
  const auto key = base32_decode(base32_secret);
  if (!key) return {};
  return code_at(*key, unix_seconds);
}

}  // namespace devservice::totp
