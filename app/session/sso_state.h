// The browser sign-in's pending nonce. The nonce itself lives only in the nonce file; the
// lock keeps writing it (begin) and taking it (take_if_matches) from interleaving.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app::session {

inline constexpr std::int64_t kNonceMaxAgeSeconds = 600;

// What a login link's state is to the pending sign-in.
enum class NonceMatch {
  taken,     // the pending nonce, fresh: used up, the sign-in goes on
  stale,     // the pending nonce, older than 600 s: used up, the sign-in has failed
  not_ours,  // no pending nonce, or another one: nothing is used up
};

class SsoState {
 public:
  // Makes a fresh nonce, writes it with its time to the nonce file (a failure is ignored:
  // the later link is then rejected) and answers the sign-in URL for it.
  std::string begin();
  // Whether `state` is the pending nonce and at most 600 s old. Only a link that carries
  // the pending nonce uses it up: a forged or stray link cannot spend the user's sign-in.
  NonceMatch take_if_matches(std::string_view state);

  // As above, at a given time (Unix seconds) and nonce folder, for tests.
  std::string begin(const std::optional<std::filesystem::path>& folder, std::int64_t now);
  NonceMatch take_if_matches(const std::optional<std::filesystem::path>& folder, std::string_view state,
                             std::int64_t now);

 private:
  std::mutex mutex_;
};

// $KR_SSO_NONCE_DIR when set and not empty, else the data folder; none without either.
std::optional<std::filesystem::path> nonce_folder();
std::filesystem::path nonce_file(const std::filesystem::path& folder);

// <sign-in site>/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=<nonce>
std::string sign_in_url(std::string_view nonce);

}  // namespace app::session
