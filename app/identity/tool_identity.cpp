/*
 * Reads the tool's identity file into an Identity and starts the tool's login to pair it. Reading
 * goes from the root folder through a size-limited file read and a UTF-8 check to the bundle
 * record, and each stage that fails picks a state instead of returning an error. Nothing is kept
 * between calls, so a read after pair_with_bundle sees whatever the file holds by then.
 */
#include "app/identity/tool_identity.h"

#include <cstdlib>
#include <iterator>
#include <system_error>

#include "app/tool/spawn.h"
#include "base/file_read.h"
#include "base/home_dir.h"
#include "base/json_record.h"
#include "base/utf8.h"

namespace app::identity {
namespace {

// std::getenv needs a terminated string; data() gives one here because the view spans a whole
// literal.
constexpr std::string_view kRootVariable = "KRCHATROOM_HOME";
// A bundle file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxIdentityBytes = 1 << 20;

// The three keys of the login bundle the application looks at; the rest is the tool's.
struct BundleView {
  std::string s;
  std::int64_t exp = 0;
  std::vector<std::string> x;
};
constexpr auto json_record(base::json::For<BundleView>) {
  using base::json::field;
  return base::json::record<BundleView>("Bundle", field<&BundleView::s>("s").or_default(),
                                        field<&BundleView::exp>("exp").or_default(),
                                        field<&BundleView::x>("x").or_default());
}

std::optional<std::string> read_small_text(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  // The error is tested along with the size because a failed file_size returns the largest
  // uintmax_t, not a usable length.
  if (error || size > kMaxIdentityBytes) return std::nullopt;
  auto text = base::read_file(file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string_view state_word(IdentityState state) {
  switch (state) {
    case IdentityState::paired: return "paired";
    case IdentityState::not_paired: return "not_paired";
    case IdentityState::expired: return "expired";
    case IdentityState::revoked: return "revoked";
  }
  // Reached only by a value outside the enumerators; it is then named as not paired.
  return "not_paired";
}

std::string_view state_name(IdentityState state) {
  switch (state) {
    case IdentityState::paired: return "Paired";
    case IdentityState::not_paired: return "NotPaired";
    case IdentityState::expired: return "Expired";
    case IdentityState::revoked: return "Revoked";
  }
  return "NotPaired";
}

platform::Json Identity::to_json() const {
  platform::Json out;
  out["state"] = state_word(state);
  // An absent scope is written as null, so the key is there either way; expires_at works alike.
  out["scope"] = scope ? platform::Json(*scope) : platform::Json(nullptr);
  out["capabilities"] = capabilities;
  out["expires_at"] = expires_at ? platform::Json(*expires_at) : platform::Json(nullptr);
  return out;
}

std::filesystem::path identity_root() {
  if (const char* root = std::getenv(kRootVariable.data()); root != nullptr && *root != '\0') {
    return std::filesystem::path(root);
  }
  return base::home_dir().value_or(".") / ".kestrelon" / "kr-chatroom";
}

Identity read_identity(std::int64_t now) { return read_identity(identity_root() / "identity.json", now); }

Identity read_identity(const std::filesystem::path& file, std::int64_t now) {
  const auto text = read_small_text(file);
  // A file that cannot be read as text counts as never paired, while readable text that is no
  // bundle falls through to revoked below.
  if (!text || !base::utf8::is_valid(*text)) return Identity{.state = IdentityState::not_paired};
  auto bundle = base::json::read_text<BundleView>(*text);
  if (!bundle) return Identity{.state = IdentityState::revoked};
  Identity identity;
  // An exp of 0 means no expiry. With exp 100, a now of 99 gives paired and a now of 100 gives
  // expired. An expired identity still carries its scope, capabilities and expiry.
  identity.state = (bundle->exp != 0 && bundle->exp <= now) ? IdentityState::expired : IdentityState::paired;
  if (!bundle->s.empty()) identity.scope = std::move(bundle->s);
  if (bundle->exp != 0) identity.expires_at = bundle->exp;
  identity.capabilities = std::move(bundle->x);
  return identity;
}

std::expected<void, tool::CliError> pair_with_bundle(const std::optional<std::filesystem::path>& tool,
                                                    const std::string& bundle) {
  std::error_code error;
  // The test for an empty optional must come first, since the exists call dereferences it.
  if (!tool || !std::filesystem::exists(*tool, error)) return std::unexpected(tool::CliError::not_installed());
  auto ran = tool::spawn::run(tool->native(), {"login", "-"}, {.stdin_text = bundle, .limits = {}});
  if (ran) return {};
  return std::unexpected(ran.error());
}

}  // namespace app::identity
