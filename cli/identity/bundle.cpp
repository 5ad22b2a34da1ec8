#include "cli/identity/bundle.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/go_format.h"
#include "base/time.h"
#include "base/trim.h"
#include "base/url.h"

namespace tool::identity {

namespace {

std::unexpected<BundleError> bundle_failure(std::string message) { return std::unexpected(BundleError{std::move(message)}); }

// The encoder may wrap long texts; the line breaks are not part of the Base64 alphabet.
std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool Bundle::expired() const { return expired(base::time::now_s()); }

bool Bundle::has_capability(std::string_view name) const {
  return std::ranges::find(capabilities, name) != capabilities.end();
}

std::vector<std::string> Bundle::granted_capabilities() const {
  if (capabilities.empty()) return {"shell"};
  return capabilities;
}

bool Bundle::is_short_code() const { return vkr_key.size() > 2 && vkr_key.starts_with(kShortCodePrefix); }

std::expected<void, BundleError> validate(const Bundle& bundle) {
  if (bundle.domain.empty()) return bundle_failure("bundle missing domain");
  if (!bundle.domain.starts_with("https://") && !bundle.domain.starts_with("http://")) {
    return bundle_failure(fmt::format("bundle domain must be http(s) URL, got {}", base::go::quote(bundle.domain)));
  }
  // The key travels to this URL as a bearer: never in the clear across a network.
  if (auto transport = base::url::check_transport(bundle.domain); !transport) {
    return bundle_failure(fmt::format("bundle domain {} refused: {}", base::go::quote(bundle.domain), transport.error()));
  }
  if (bundle.vkr_key.empty()) return bundle_failure("bundle missing bearer (k)");
  if (!bundle.is_short_code() && bundle.container_id.empty()) {
    return bundle_failure("bundle missing container_id (required for raw VKR bearer)");
  }
  return {};
}

std::expected<Bundle, BundleError> decode_bundle(std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  if (!trimmed.starts_with(kBundlePrefix)) {
    return bundle_failure(fmt::format("not a kestrelon bundle (expected prefix {})", base::go::quote(kBundlePrefix)));
  }
  auto json = base::base64::decode(without_line_breaks(trimmed.substr(kBundlePrefix.size())),
                                   base::base64::Alphabet::url, base::base64::Padding::forbidden);
  if (!json) return bundle_failure("base64 decode: " + json.error());
  auto bundle = base::json::read_text<Bundle>(*json);
  if (!bundle) return bundle_failure("json decode: " + bundle.error().message());
  if (auto valid = validate(*bundle); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*bundle);
}

std::string identity_json(const Bundle& bundle) {
  auto object = base::json::write_ordered_json(bundle);
  if (bundle.expires_at == 0) object.erase("exp");
  if (bundle.label.empty()) object.erase("l");
  if (bundle.capabilities.empty()) object.erase("x");
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string mask_key(std::string_view key) {
  constexpr std::size_t head = 12;
  constexpr std::size_t tail = 4;
  constexpr std::size_t hidden_at_least = 8;
  if (key.size() < head + hidden_at_least + tail) return "<too short>";
  return fmt::format("{}…{}", key.substr(0, head), key.substr(key.size() - tail));
}

}  // namespace tool::identity
