// The debug log's session: a record at launch (version, how the application was
// installed, which tool it runs, whether the previous run ended without its session end)
// and one at the end. A marker file beside the log exists exactly while a session is
// open, so finding it at launch means the previous run did not end cleanly.
//
// Each acts once per process: the first session_start and the first session_end.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/chat/debug_log.h"
#include "platform/host/app_builds.h"

namespace app::chat::debuglog {

inline constexpr std::string_view kCleanExitMarker = "chat-debug.clean-exit";

// Called by the setup hook.
void session_start();
// Called when any window is destroyed and when the application exits.
void session_end();

// The session-start record's fields for an executable at `exe_path`; what the steps
// above write. Exposed so the install rules can be checked without a real install.
struct StartFacts {
  bool prev_crashed = false;
  std::string exe_path;
  std::string cli_bin;
};
nlohmann::json session_start_record(const StartFacts& facts);
// "dev", "cask", "formula" or "manual", by the path and this OS's package-manager places.
std::string install_kind(const std::string& exe_path, const platform::host::AppPlaces& places);
// The package manager's prefix (the folder above its bin/brew), the first of `places`
// whose program is there; empty without one.
std::string homebrew_prefix(const platform::host::AppPlaces& places);

// One session over `log` with its own once-only state; the free functions above use the
// process log.
class Session {
 public:
  explicit Session(DebugLog& log) : log_(log) {}
  void start(const std::optional<std::string>& cli_bin, const std::string& exe_path);
  void end();

 private:
  DebugLog& log_;
  std::atomic<std::uint64_t> starts_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace app::chat::debuglog
