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

class SsoState {
 public:
  // Makes a fresh nonce, writes it with its time to the nonce file (a failure is ignored:
  // the later link is then rejected) and answers the sign-in URL for it.
  std::string begin();
  // True when `state` is the pending nonce and it is at most 600 s old. Any readable nonce
  // file is removed first, so a pending nonce is used up by whatever link comes back.
  bool take_if_matches(std::string_view state);

  // As above, at a given time (Unix seconds) and nonce folder, for tests.
  std::string begin(const std::optional<std::filesystem::path>& folder, std::int64_t now);
  bool take_if_matches(const std::optional<std::filesystem::path>& folder, std::string_view state, std::int64_t now);

 private:
  std::mutex mutex_;
};

// $KR_SSO_NONCE_DIR when set and not empty, else the data folder; none without either.
std::optional<std::filesystem::path> nonce_folder();
std::filesystem::path nonce_file(const std::filesystem::path& folder);

// <sign-in site>/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=<nonce>
std::string sign_in_url(std::string_view nonce);

}  // namespace app::session
