// One self-update check against the release feed: ask for this platform's build with
// the running binary's SHA-256 as entity tag (an unchanged build costs one empty 304),
// accept only a native executable whose detached signature verifies, run it once
// (`--version`) and refuse it when it is older, then swap it in place.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tool::update {

struct CheckResult {
  bool checked = false;       // a request was sent
  bool updated = false;       // the binary was replaced
  bool would_update = false;  // a newer verified build exists
  std::string old_sha;        // of the running binary, lower-case hex
  std::string new_sha;        // of the download
  std::string server_etag;    // as received
  bool not_modified = false;  // the server answered 304
  std::string reason;         // why nothing was replaced
};

// Answers the staged build's `--version` output.
using ProbeVersion = std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>;

struct CheckOptions {
  std::string server;  // the feed's base URL
  // For the binary's request, its body and the signature's request together; 20 s
  // when not positive.
  std::chrono::milliseconds time_limit{20'000};
  bool disabled = false;
  bool dry_run = false;  // report a newer build, install nothing
  std::string running_version;
  std::string release_key;  // standard Base64 of the 32 key bytes
  std::optional<std::filesystem::path> self_path;  // the running binary; found when absent
  ProbeVersion probe;                              // default: run the staged file
};

// Every failure leaves the running binary as it was.
std::expected<CheckResult, std::string> check_for_update(const CheckOptions& options);

}  // namespace tool::update
