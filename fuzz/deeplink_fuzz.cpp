// Reads arbitrary bytes as the deep links the application is handed: the card-checkout
// return, the sign-in callback and the token it carries. Besides never crashing: what a
// link yields is rebuilt into a link that yields the same again, the sign-in values are
// valid UTF-8, the token's claims read without throwing, and a sign-in link spends the
// pending sign-in only when it carries that sign-in's nonce.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/deeplink/dispatch.h"
#include "app/session/login_link.h"
#include "app/session/sso_state.h"
#include "app/session/token_claims.h"
#include "base/percent.h"
#include "base/utf8.h"

namespace {

bool splits_the_query(std::string_view value) {
  return value.find_first_of("&?") != std::string_view::npos;
}

void check_credit_return(std::string_view url) {
  const auto result = app::deeplink::read_credit_query(url);
  if (splits_the_query(result.status)) std::abort();
  for (const auto& value : {result.session_id, result.checkout}) {
    if (value && (value->empty() || splits_the_query(*value))) std::abort();
  }
  std::string rebuilt = "kestrelon://credit-return?status=" + result.status;
  if (result.session_id) rebuilt += "&session_id=" + *result.session_id;
  if (result.checkout) rebuilt += "&checkout=" + *result.checkout;
  if (app::deeplink::read_credit_query(rebuilt) != result) std::abort();
}

void check_login(std::string_view url) {
  const auto callback = app::session::parse_callback(url);
  if (!callback) return;
  if (!base::utf8::is_valid(callback->jwt) || !base::utf8::is_valid(callback->state)) std::abort();
  const std::string rebuilt = "kestrelon://login?" + base::percent::build_query({{"state", callback->state},
                                                                                {"jwt", callback->jwt}});
  if (app::session::parse_callback(rebuilt) != callback) std::abort();

  // One pending sign-in for the whole run; only its own nonce may take it.
  static app::session::SsoState sso;
  static const std::filesystem::path folder = [] {
    auto made = std::filesystem::temp_directory_path() / ("deeplink-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return made;
  }();
  static const std::string nonce = [] {
    const std::string url = sso.begin(folder, 1'800'000'000);
    return url.substr(url.rfind("state=") + 6);
  }();
  if (callback->state != nonce && sso.take_if_matches(folder, callback->state, 1'800'000'000) !=
                                      app::session::NonceMatch::not_ours) {
    std::abort();
  }
  if (!std::filesystem::exists(app::session::nonce_file(folder))) std::abort();

  namespace claims = app::session::claims;
  const auto payload = claims::decode_claims_unverified(callback->jwt);
  const bool any_claim = claims::jwt_exp_unverified(callback->jwt) || claims::jwt_user_id_unverified(callback->jwt) ||
                         claims::jwt_container_id_unverified(callback->jwt);
  if (any_claim && !payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  check_credit_return(url);
  check_login(url);
  const std::string decoded = app::session::percent_decode(url);
  if (!base::utf8::is_valid(decoded)) std::abort();
  if (base::utf8::is_valid(url) &&
      app::session::percent_decode(base::percent::encode(url)) != url) {
    std::abort();
  }
  return 0;
}
