/*
 * Writes the records that open and close a session, and works out the kind of install from the
 * executable's path and from folders found on disk. The free functions share one Session over the
 * process log, where atomic members let start and end act once even when called repeatedly or from
 * several threads. The marker file is read before start recreates it, and end removes it only
 * after the closing record.
 */
#include "app/chat/debug_log_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>

#include "app/settings/active_binary.h"
#include "base/own_executable.h"
#include "base/utf8.h"

namespace app::chat::debuglog {

namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A build tree of this project: CMake's cache sits in the executable's folder or one of
// the two above it.
bool in_build_tree(const std::string& exe_path) {
  if (exe_path.empty()) return false;
  fs::path dir = fs::path(exe_path).parent_path();
  // For /p/build/app/bin/exe this looks in bin, app and build. The root is its own parent, hence
  // the break; a relative path stops once its parent is empty.
  for (int level = 0; level < 3 && !dir.empty(); ++level, dir = dir.parent_path()) {
    if (path_exists(dir / "CMakeCache.txt")) return true;
    if (dir == dir.root_path()) break;
  }
  return false;
}

std::string_view processor_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string own_executable() {
  const auto path = base::own_executable();
  if (!path) return {};
  return base::utf8::decode_lossy(path->native());
}

void touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

Session& process_session() {
  static Session session(DebugLog::process());
  return session;
}

}  // namespace

std::string homebrew_prefix(const platform::host::AppPlaces& places) {
  for (const auto& brew : places.brews) {
    // Two steps up from the program: /opt/x/bin/brew gives /opt/x.
    if (path_exists(brew)) return base::utf8::decode_lossy(brew.parent_path().parent_path().native());
  }
  return {};
}

// The order decides: a development build stays "dev" on a machine that also has a packaged
// install. The caskroom and cellar folders count by existing, wherever exe_path lies, and a cask
// wins over a formula when both are present.
std::string install_kind(const std::string& exe_path, const platform::host::AppPlaces& places) {
  if (contains(exe_path, "/target/debug/") || contains(exe_path, "/target/release/") || in_build_tree(exe_path)) {
    return "dev";
  }
  if (contains(exe_path, "/Caskroom/kestrelon-app-release/") || std::ranges::any_of(places.caskrooms, path_exists)) {
    return "cask";
  }
  if (contains(exe_path, "/Cellar/kestrelon-app/") || std::ranges::any_of(places.cellars, path_exists)) return "formula";
  return "manual";
}

nlohmann::json session_start_record(const StartFacts& facts) {
  return {{"ev", "session_start"},
          {"app_version", KESTRELON_VERSION},
          {"platform", "linux-" + std::string(processor_name())},
          // The application pins the tool to its own version.
          {"cli_pin", KESTRELON_VERSION},
          {"prev_crashed", facts.prev_crashed},
          {"install", install_kind(facts.exe_path, platform::host::app_places())},
          {"exe_path", facts.exe_path},
          {"homebrew", homebrew_prefix(platform::host::app_places())},
          {"cli_bin", facts.cli_bin}};
}

void Session::start(const std::optional<std::string>& cli_bin, const std::string& exe_path) {
  // fetch_add returns the earlier value, so only the first caller sees 0 and goes on.
  if (starts_.fetch_add(1) != 0) return;
  // An end that ran before the start has already set this flag; clearing it lets the session now
  // opening be closed.
  ended_.store(false);
  StartFacts facts{.prev_crashed = false, .exe_path = exe_path, .cli_bin = cli_bin.value_or("")};
  if (const auto dir = log_.folder()) {
    // Must come before touch, which would make the marker exist on every launch. Without a data
    // folder the flag stays false.
    facts.prev_crashed = path_exists(*dir / kCleanExitMarker);
    touch(*dir / kCleanExitMarker);
  }
  log_.log_raw(session_start_record(facts));
}

void Session::end() {
  bool expected = false;
  // The exchange succeeds only for the caller that finds false, so closing several windows writes
  // one session_end.
  if (!ended_.compare_exchange_strong(expected, true)) return;
  // log_raw, unlike log, does not flush, so the pending fragments are written here to stand before
  // session_end.
  log_.flush_delta();
  log_.log_raw({{"ev", "session_end"}});
  if (const auto dir = log_.folder()) {
    std::error_code ec;
    // A process that dies before this point leaves the marker, and the next start then reports
    // prev_crashed.
    fs::remove(*dir / kCleanExitMarker, ec);
  }
}

void session_start() {
  std::optional<std::string> cli_bin;
  // Without an active tool cli_bin stays unset and is recorded as an empty string.
  if (auto bin = settings::resolve_active_bin()) cli_bin = base::utf8::decode_lossy(bin->native());
  process_session().start(cli_bin, own_executable());
}

void session_end() { process_session().end(); }

}  // namespace app::chat::debuglog
