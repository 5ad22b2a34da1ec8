/*
 * Builds random UUIDs from sixteen OpenSSL random bytes and checks the text form. uuid_v4 ends the
 * process if no random bytes come; is_uuid tests only length, hyphens and hex digits, not the
 * version.
 */
#include "base/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {

constexpr std::array<std::size_t, 4> hyphen_positions{8, 13, 18, 23};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::fputs("fatal: no cryptographic random bytes available\n", stderr);
    std::abort();
  }
  // Version and variant overwrite six fixed bits, leaving 122 of the 128 random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // These count bytes, not characters: byte 4 follows eight digits, at text position 8.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  std::size_t next_hyphen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound check comes first because next_hyphen reaches 4 after the last hyphen.
    if (next_hyphen < hyphen_positions.size() && i == hyphen_positions[next_hyphen]) {
      if (text[i] != '-') return false;
      ++next_hyphen;
    } else if (!is_hex_digit(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace base
