/*
 * Asks the feed for this platform's build and carries the answer through a line of checks until it
 * is refused, reported or installed. `check_for_update` hashes the running file, `fetch` sends
 * that hash as entity tag, and the body must then look native, differ from the old bytes and carry
 * a valid signature. Only after that does `install` write it to disk, run it and compare versions.
 * One `CheckResult` is filled along the way: expected outcomes end with it, failures return an
 * error text instead.
 */
#include "cli/update/self_update.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/http.h"
#include "base/sha256.h"
#include "cli/update/native_binary.h"
#include "cli/update/own_executable.h"
#include "cli/update/release_platform.h"
#include "cli/update/release_signature.h"
#include "cli/update/self_update_switch.h"
#include "cli/update/swap_in_place.h"
#include "cli/update/version_probe.h"

namespace tool::update {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Several times any build of the tool; a feed sending more is not sending one.
constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;

std::string user_agent() {
  const char* version = std::getenv("KESTRELON_VERSION");
  return fmt::format("kestrelon/{} ({}/{})", version == nullptr ? "" : version, kOs, kArch);
}

struct Download {
  base::http::Head head;
  std::string body;
  std::optional<std::string> body_error;
};

// Collects the whole body in memory. Only a failed `stream` call is an error here; a status other
// than 200, a broken body or an oversized one comes back in the `Download` for the caller to
// judge.
std::expected<Download, std::string> fetch(const std::string& url, const std::string& old_sha,
                                           std::chrono::milliseconds limit) {
  Download download;
  bool too_large = false;
  const base::http::StreamHandlers handlers{
      .on_head = {},
      .on_body =
          [&](std::string_view piece) {
            // Tested before appending, so the body never exceeds 536,870,912 bytes (512 << 20); a
            // body of exactly that size still passes.
            if (download.body.size() + piece.size() > kMaxDownloadBytes) {
              too_large = true;
              return base::http::Flow::Stop;
            }
            download.body.append(piece);
            return base::http::Flow::Continue;
          },
  };
  auto end = base::http::stream({.method = "GET",
                                 .url = url,
                                 .headers = {{"If-None-Match", fmt::format("\"{}\"", old_sha)},
                                             {"User-Agent", user_agent()}},
                                 .body = std::nullopt,
                                 .time_limit = limit,
                                 .connect_limit = std::nullopt},
                                handlers);
  if (!end) return std::unexpected(fmt::format("GET {}: {}", url, end.error().message));
  download.body_error = std::move(end->body_error);
  download.head = std::move(static_cast<base::http::Head&>(*end));
  // Set after the stream's own error has been moved in, so the size message is the one that
  // remains.
  if (too_large) download.body_error = fmt::format("more than {} MiB", kMaxDownloadBytes >> 20);
  return download;
}

std::expected<fs::path, std::string> resolve_self(const CheckOptions& options) {
  if (!options.self_path) return own_executable();
  std::error_code error;
  // Resolves symbolic links, so the later rename replaces the program itself and not a link to it;
  // a path that does not exist is an error.
  fs::path resolved = fs::canonical(*options.self_path, error);
  if (error) return std::unexpected("eval own path: " + error.message());
  return resolved;
}

// Stages the verified bytes, runs them once and installs them unless they are older.
std::expected<void, std::string> install(const CheckOptions& options, const fs::path& self, std::string_view bytes,
                                         CheckResult& result) {
  auto staged = stage_update(self, bytes);
  if (!staged) return std::unexpected(std::move(staged.error()));
  // Every exit between staging and commit must call this, or the staged file stays beside the
  // binary.
  const auto discard = [&] {
    std::error_code ignored;
    fs::remove(*staged, ignored);
  };
  auto output = options.probe ? options.probe(*staged) : probe_version(*staged);
  if (!output) {
    discard();
    return std::unexpected("probe new binary: " + output.error());
  }
  const auto offered = first_version(*output);
  if (!offered) {
    discard();
    return std::unexpected(fmt::format("probe new binary: no version in its output {}", base::go::quote(*output)));
  }
  const auto running = first_version(options.running_version);
  // Parts compare as numbers, so 0.5.9 is older than 0.5.10. An equal version is installed, since
  // its bytes are known to differ, and a running version without three numbers, such as "dev",
  // skips the comparison.
  if (running && *offered < *running) {
    discard();
    result.reason = fmt::format("server build {}.{}.{} is older than the running {}; never downgrading",
                                offered->major, offered->minor, offered->patch, options.running_version);
    return {};
  }
  // No discard here: a failed `commit_update` removes the staged file itself.
  if (auto committed = commit_update(*staged, self); !committed) return std::unexpected(std::move(committed.error()));
  result.would_update = true;
  result.updated = true;
  return {};
}

}  // namespace

std::expected<CheckResult, std::string> check_for_update(const CheckOptions& options) {
  CheckResult result;
  if (options.disabled) {
    result.reason = fmt::format("{}=1", kNoSelfUpdateVariable);
    return result;
  }
  std::string_view server = options.server;
  while (server.ends_with('/')) server.remove_suffix(1);
  if (server.empty()) {
    result.reason = "no server URL";
    return result;
  }
  auto self = resolve_self(options);
  if (!self) return std::unexpected(std::move(self.error()));
  std::error_code ignored;
  fs::remove(fs::path(self->native() + ".kestrelon-old"), ignored);

  auto old_sha = base::sha256::hex_of_file(*self);
  if (!old_sha) return std::unexpected("read own binary: " + old_sha.error());
  result.old_sha = std::move(*old_sha);

  const auto limit = options.time_limit.count() > 0 ? options.time_limit : std::chrono::milliseconds(20'000);
  // Taken before the download so that both requests share one budget: with 20 s and a download of
  // 15 s, the signature has about 5 s left. The probe's time is not counted in it.
  const auto deadline = Clock::now() + limit;
  const std::string url = fmt::format("{}/{}", server, asset_name());
  result.checked = true;
  auto download = fetch(url, result.old_sha, limit);
  if (!download) return std::unexpected(std::move(download.error()));
  result.server_etag = std::string(download->head.header("ETag").value_or(""));

  const int status = download->head.status;
  if (status == 304) {
    result.not_modified = true;
    result.reason = "up to date";
    return result;
  }
  if (status == 404) {
    result.reason = fmt::format("server has no build for {}/{} yet", kOs, kArch);
    return result;
  }
  if (status != 200) return std::unexpected(fmt::format("server returned {} on {}", status, url));
  // Judged only after the status, so a 304 or 404 is reported as such even if its body broke off.
  if (download->body_error) return std::unexpected("read update body: " + *download->body_error);
  const std::string& bytes = download->body;
  if (bytes.empty()) return std::unexpected(std::string("empty update body"));
  if (auto native = check_native_binary(bytes); !native) {
    return std::unexpected("downloaded bytes don't look like a native binary: " + native.error());
  }
  result.new_sha = base::sha256::hex_of(bytes);
  if (result.new_sha == result.old_sha) {
    result.reason = "server ETag mismatch but bytes identical";
    return result;
  }
  // Must stay ahead of `install`, which executes the bytes, and ahead of the dry-run exit, so that
  // a reported build has been verified too.
  if (auto verified = verify_release_signature(url, options.release_key, bytes, deadline); !verified) {
    return std::unexpected("refusing update — signature verification failed: " + verified.error());
  }
  if (options.dry_run) {
    result.would_update = true;
    result.reason = "newer build available (dry run; binary not swapped)";
    return result;
  }
  if (auto installed = install(options, *self, bytes, result); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  return result;
}

}  // namespace tool::update
