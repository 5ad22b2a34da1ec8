/*
 * Gets a tool binary either from a shipped file or from a download, and puts it at the target
 * path. Both ways end in install_binary, which stages the bytes beside the target, runs the staged
 * copy for its version and then renames it into place. A download passes check_signature first,
 * and that order must stay, because install_binary executes what it is given. The only shared
 * state is the counter that keeps staged names apart. Failures come back as CliError values.
 */
#include "app/tool/acquire.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "base/file_read.h"
#include "app/tool/paths.h"
#include "app/tool/platform.h"
#include "app/tool/probe.h"
#include "app/log_targets.h"
#include "app/tool/version.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/ed25519.h"
#include "base/http.h"
#include "base/http_text.h"
#include "base/log.h"
#include "base/service_hosts.h"
#include "base/sha256.h"
#include "base/url.h"

#ifndef KESTRELON_RELEASE_PUBLIC_KEY
// Takes effect only when the build has not defined the key itself.
#define KESTRELON_RELEASE_PUBLIC_KEY ""
#endif

namespace app::tool {
namespace {
// Upper bound on how much of the signature text is looked at. An Ed25519 signature is 64 bytes,
// which is 88 characters in Base64, so there is ample room for white space around it.
constexpr std::size_t kMostSignatureBytes = 1024;
// Numbers each staged copy this process makes: two installs at once (start-up's and the
// guide's button) must not rename each other's copy away.
std::atomic<std::uint64_t> staged_copies_made{0};
// Applies to each request separately: the binary and its signature file each get the full ten
// minutes.
constexpr std::chrono::minutes kDownloadLimit{10};

// Returns the body of a 2xx answer. No answer, another status and a body that failed on the way
// all become network errors. A status error carries the number and, where one is known, the
// phrase, as in "server returned 404 Not Found".
std::expected<std::string, tool::CliError> fetch(const std::string& url) {
  base::http::Request request;
  request.url = url;
  request.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadLimit);
  auto response = base::http::exchange(request);
  if (!response) return std::unexpected(tool::CliError::network(response.error().message));
  if (response->status < 200 || response->status > 299) {
    std::string detail = "server returned " + std::to_string(response->status);
    if (const auto phrase = base::http::reason_phrase(response->status); !phrase.empty()) detail += " " + std::string(phrase);
    return std::unexpected(tool::CliError::network(detail));
  }
  // A good status arrives ahead of the body, so it does not show that the body came through whole;
  // this has to be checked before the bytes are used.
  if (response->body_error) return std::unexpected(tool::CliError::network(*response->body_error));
  return std::move(response->body);
}

// Turns the hex digest back into bytes, two digits at a time: "0aff" gives the bytes 10 and 255.
// The signature covers the 32 raw bytes of the SHA-256 digest, so verifying against the 64 hex
// characters would fail.
std::string raw_digest(std::string_view bytes) {
  const std::string hex = base::sha256::hex_of(bytes);
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

// Succeeds only when every step does; each refusal is a network error that starts with "release
// signature: " and names the step. The key is examined before the signature is fetched, so an
// unusable key costs no request.
std::expected<void, tool::CliError> check_signature(const std::string& asset_url, std::string_view body,
                                                   std::string_view release_key) {
  auto refuse = [](std::string why) { return std::unexpected(tool::CliError::network("release signature: " + why)); };
  const auto key = base::base64::decode(release_key);
  if (release_key.empty() || !key) return refuse("no valid release key in this build");
  auto signature = fetch(asset_url + ".sig");
  if (!signature) return refuse("fetch: " + signature.error().message());
  // The view points into the fetched string, which must stay alive until the decoding is done.
  // Cutting comes before trimming, so white space counts toward the limit.
  std::string_view text(*signature);
  text = text.substr(0, kMostSignatureBytes);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  const auto bytes = base::base64::decode(text);
  if (!bytes) return refuse("decode: " + bytes.error());
  if (bytes->size() != base::ed25519::signature_size) return refuse("wrong length " + std::to_string(bytes->size()));
  const auto verified = base::ed25519::verify(*key, raw_digest(body), *bytes);
  // Two different failures: here the check could not be carried out, while on the next line it was
  // carried out and the answer was no.
  if (!verified) return refuse(verified.error());
  if (!*verified) return refuse("does not match the download");
  return {};
}

}  // namespace

std::string download_base() { return base::service_base(base::ServiceHost::Chatroom); }

std::string release_key_for(std::string_view base) {
  // A base that cannot be parsed is treated like a remote one and gets the built-in key. A
  // variable that is set but empty counts as not set.
  const auto parts = base::url::parse(base);
  if (parts && base::url::is_loopback_host(parts->host)) {
    const char* override_key = std::getenv("KESTRELON_RELEASE_KEY");
    if (override_key != nullptr && *override_key != '\0') return override_key;
  }
  return KESTRELON_RELEASE_PUBLIC_KEY;
}

std::expected<std::string, tool::CliError> install_binary(const std::filesystem::path& target, std::string_view bytes,
                                                         bool need_version) {
  // A bare file name has no parent path, so the current directory stands in for it.
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // Staging in the target's own folder keeps the rename within one file system, where it replaces
  // the target in a single step. For target "bin/tool", process 4242 and a first copy the name is
  // "bin/.tool.new-4242-0": the process id separates processes, the counter separates installs
  // within one.
  const auto staged = folder / ("." + target.filename().string() + ".new-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(staged_copies_made.fetch_add(1)));
  auto written = base::write_file_atomic(staged, bytes, 0755, base::AtomicWriteOptions{.create_parents_mode = 0700});
  if (!written) return std::unexpected(tool::CliError::spawn(written.error().message));
  // Errors from removing the staged copy are dropped, so that the caller hears of the failure that
  // led to the removal.
  std::error_code ignored;
  // This runs the new file, which is why it is written with execute permission and why the rename
  // has to wait for the answer.
  auto version = tool::probe(staged);
  // Without need_version any answer from the probe will do, even one that parse_semver cannot
  // read; with it, such an answer is refused as a parse error.
  if (!version || (need_version && !parse_semver(*version))) {
    std::filesystem::remove(staged, ignored);
    if (!version) return std::unexpected(version.error());
    return std::unexpected(tool::CliError::parse("bundled cli reported no version: " + nlohmann::json(*version).dump()));
  }
  std::error_code error;
  std::filesystem::rename(staged, target, error);
  if (error) {
    std::filesystem::remove(staged, ignored);
    return std::unexpected(tool::CliError::spawn("rename " + target.string() + ": " + error.message()));
  }
  return std::move(*version);
}

std::expected<std::filesystem::path, tool::CliError> from_bundle(const std::filesystem::path& source,
                                                                const std::filesystem::path& target) {
  std::error_code error;
  // A missing source, or one that is not a regular file, is reported as not installed; a file that
  // exists but cannot be read is a spawn error instead. Passing the error code keeps the test from
  // throwing.
  if (!std::filesystem::is_regular_file(source, error)) return std::unexpected(tool::CliError::not_installed());
  const auto bytes = base::read_file(source);
  if (!bytes) return std::unexpected(tool::CliError::spawn("read " + source.string() + ": " + bytes.error().message()));
  // A copy that does not say its version is not put in place at all.
  auto installed = install_binary(target, *bytes, /*need_version=*/true);
  if (!installed) return std::unexpected(installed.error());
  base::log::info(log_targets::kCli, "seeded cli from app bundle", {{"action", "cli_seed"}, {"outcome", "ok"}, {"bytes", bytes->size()}});
  return target;
}

std::expected<std::filesystem::path, tool::CliError> acquire(std::string_view base, std::string_view release_key,
                                                            const std::filesystem::path& target) {
  const tool::Platform platform = tool::detect_platform();
  if (!platform.supported) return std::unexpected(tool::CliError::unsupported_platform());
  const std::string asset = tool::release_asset_name(platform);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Trailing slashes were taken off above, so "feed//" and "feed" both lead to "feed/" and the
  // asset name. The signature's address is this one with ".sig" added.
  const std::string url = std::string(base) + "/" + asset;
  // A steady clock, so setting the system time during a long download does not distort the logged
  // latency. The span covers both downloads, the signature check and the install.
  const auto started = std::chrono::steady_clock::now();
  auto body = fetch(url);
  if (!body) return std::unexpected(body.error());
  if (auto signed_ok = check_signature(url, *body, release_key); !signed_ok) return std::unexpected(signed_ok.error());
  auto installed = install_binary(target, *body);
  if (!installed) return std::unexpected(installed.error());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  base::log::info(log_targets::kCli, "downloaded cli", {{"action", "cli_acquire"}, {"outcome", "ok"}, {"asset", asset},
                                           {"bytes", body->size()}, {"latency_ms", took.count()}});
  return target;
}

}  // namespace app::tool
