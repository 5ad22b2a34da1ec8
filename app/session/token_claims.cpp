/*
 * Reads single claims out of a token without verifying it. The readers go through claim, which
 * decodes the payload anew on every call, and end in an empty optional when the token, the JSON or
 * the claim's type is not as needed, so callers handle one kind of absence.
 */
#include "app/session/token_claims.h"

#include <limits>

namespace app::session::claims {
namespace {

std::optional<std::uint8_t> sextet(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return std::nullopt;
}

// Deliberately lenient (unlike base::base64): tokens arrive padded or not, in either
// alphabet, and a length that no encoder makes still yields its whole bytes. The first
// "=" ends the data; leftover bits are dropped.
std::optional<std::string> decode_segment(std::string_view text) {
  std::string bytes;
  std::uint32_t pending = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = sextet(c);
    if (!value) return std::nullopt;
    // For example, "TQ" gives 19 and 16, so pending is 19 * 64 + 16 = 1232 with 12 bits; shifting
    // right by 4 yields 77, "M", and the 4 bits left are dropped. Old bits are not cleared: they
    // fall out of the top of the unsigned value, and the 0xFF keeps them out of the byte.
    pending = (pending << 6) | *value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((pending >> bits) & 0xFF));
    }
  }
  return bytes;
}

std::optional<nlohmann::json> claim(std::string_view token, std::string_view key) {
  auto payload = decode_claims_unverified(token);
  if (!payload || !payload->is_object()) return std::nullopt;
  const auto found = payload->find(key);
  if (found == payload->end()) return std::nullopt;
  return *found;
}

std::optional<std::string> text_claim(std::string_view token, std::string_view key) {
  auto value = claim(token, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::optional<nlohmann::json> decode_claims_unverified(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first_dot + 1);
  // Without a second dot, find answers npos and substr keeps the whole rest.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = decode_segment(payload);
  if (!bytes) return std::nullopt;
  // The false turns parse exceptions off; bad input comes back as a discarded value.
  auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::int64_t> jwt_exp_unverified(std::string_view token) {
  auto value = claim(token, "exp");
  if (!value) return std::nullopt;
  // is_number_integer is true for unsigned values too, and the parser stores non-negative integers
  // as unsigned, so this branch takes the negative ones.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  return std::nullopt;
}

std::optional<std::string> jwt_user_id_unverified(std::string_view token) {
  if (auto user = text_claim(token, "userInfoID")) return user;
  return text_claim(token, "sub");
}

std::optional<std::string> jwt_container_id_unverified(std::string_view token) {
  return text_claim(token, "containerId");
}

}  // namespace app::session::claims
