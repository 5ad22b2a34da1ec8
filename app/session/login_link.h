// Reading the login deep link the sign-in site sends the browser back with:
// kestrelon://login, any number of "/", "?", then key=value pairs joined by "&".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::session {

struct LoginCallback {
  std::string jwt;
  std::string state;
  bool operator==(const LoginCallback&) const = default;
};

// Both keys required (the later of repeated keys wins; other keys are skipped). A piece
// without "=" (a trailing "&" included) makes the whole link invalid.
std::optional<LoginCallback> parse_callback(std::string_view url);

// "%XX" with two hex digits → that byte, "+" → space, a "%" without two hex digits
// stays; the bytes are then read as UTF-8 with invalid sequences replaced.
std::string percent_decode(std::string_view text);

}  // namespace app::session
