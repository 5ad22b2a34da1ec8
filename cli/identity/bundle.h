// The login bundle: what the tool needs to reach the user's own cloud agent (gateway,
// container, bearer key, scope, expiry, label, granted capabilities). The service hands
// it out as one line of text, "kestrelon_" and the JSON object in unpadded URL-safe
// Base64; the identity file holds the same object. The desktop application reads that
// file too, so the keys are shared with it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace tool::identity {

inline constexpr std::string_view kBundlePrefix = "kestrelon_";
// Keys that start so are resolved by the gateway itself; they need no container id.
inline constexpr std::string_view kShortCodePrefix = "kr_";

struct Bundle {
  std::string domain;        // the agent gateway's base URL
  std::string container_id;  // required unless the key is a short-code key
  std::string vkr_key;       // the bearer key; never shown in full
  std::string scope;
  std::int64_t expires_at = 0;  // Unix seconds; 0: never
  std::string label;
  std::vector<std::string> capabilities;  // "shell" and "files" are the ones acted on

  // True once the current second has reached a non-zero expiry.
  bool expired(std::int64_t now_seconds) const { return expires_at != 0 && now_seconds >= expires_at; }
  bool expired() const;
  bool has_capability(std::string_view name) const;
  bool is_short_code() const;
  // What the login may do: its list, or just "shell" for a bundle that lists none
  // (those were handed out before capabilities were listed, for the shell alone).
  std::vector<std::string> granted_capabilities() const;
};

// Every key may be absent; what must be there is checked by validate(), so a missing
// domain reads "bundle missing domain" rather than a parser's text.
constexpr auto json_record(base::json::For<Bundle>) {
  using base::json::field;
  return base::json::record<Bundle>("Bundle",
                                    field<&Bundle::domain>("d").or_default(),
                                    field<&Bundle::container_id>("c").or_default(),
                                    field<&Bundle::vkr_key>("k").or_default(),
                                    field<&Bundle::scope>("s").or_default(),
                                    field<&Bundle::expires_at>("exp").or_default(),
                                    field<&Bundle::label>("l").or_default(),
                                    field<&Bundle::capabilities>("x").or_default());
}

struct BundleError {
  std::string message;
};

// The checks every stored or used bundle passes, first failure reported: a domain that
// is an https URL (http only to a loopback host), a key, and a container id unless the
// key is a short-code key. Expiry is not checked here.
std::expected<void, BundleError> validate(const Bundle& bundle);

// A pasted or served bundle text: white space around it is ignored, line breaks inside
// the Base64 part are skipped; the result is validated.
std::expected<Bundle, BundleError> decode_bundle(std::string_view text);

// The identity file's content: the object with two-space indentation, keys in field
// order, "exp", "l" and "x" left out when zero or empty, and a final line end.
std::string identity_json(const Bundle& bundle);

// For display: the first 12 characters, "…" and the last 4, so the user can tell keys
// apart and name one to revoke. A key too short to keep at least 8 characters hidden
// that way shows as "<too short>".
std::string mask_key(std::string_view key);

}  // namespace tool::identity
