// Time-based one-time passwords (RFC 6238: HMAC-SHA1, 30-second steps, six digits) and
// the Base32 text (RFC 4648, no padding) authenticator apps take keys in. The stand-in's
// two-factor routes check codes with these; tests compute codes with them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice::totp {

inline constexpr std::int64_t kStepSeconds = 30;

std::string base32_encode(std::string_view bytes);
// None when the text holds a character outside A–Z and 2–7 (lower case is read too).
std::optional<std::string> base32_decode(std::string_view text);

// The code of the step that holds `unix_seconds`, zero-padded to `digits`.
std::string code_at(std::string_view key, std::int64_t unix_seconds, int digits = 6);

// The code for a key given as Base32 text (as the set-up hands it out); empty when the
// text is not Base32.
std::string code_for_secret(std::string_view base32_secret, std::int64_t unix_seconds);

}  // namespace devservice::totp
