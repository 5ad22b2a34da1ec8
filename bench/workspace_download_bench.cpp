// Workspace files through the container-routed client, against the real stand-in run as
// a child process (so its copies of the file never count here): a 50 MiB file uploaded
// from disk and downloaded into the cache, each leg's peak memory above what this
// process held before it (the kernel's high-water mark, reset before each leg), and the
// download's time against a bare stream of the same reply to nowhere. Then the stand-in
// is stopped and the same download is asked again: a cached answer makes no request.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands/async_runtime.h"
#include "app/commands/dispatcher.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/workspace/file_download.h"
#include "app/workspace/file_upload.h"
#include "base/http.h"
#include "base/percent.h"
#include "base/process.h"
#include "base/sha256.h"
#include "devservice/test_jwt.h"
#include "platform/headless/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shifted left by 20 where bytes are needed: 50 MiB is 52428800 bytes.
constexpr std::int64_t size_mib = 50;

// The stand-in in the same build folder as this program.
fs::path devservice_binary() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Two steps up from the executable is the build folder: build/bench/program leads to
  // build/devservice/kestrelon-devservice.
  return self.parent_path().parent_path() / "devservice" / "kestrelon-devservice";
}

std::optional<std::int64_t> status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The key must bring its own colon; the extra 1 skips the tab after it, so "VmHWM:", a tab and
    // "61440 kB" give 61440.
    if (line.starts_with(key)) return std::strtoll(line.c_str() + std::strlen(key) + 1, nullptr, 10);
  }
  return std::nullopt;
}

// Resets the high-water mark to what is resident now; answers that level in KiB.
std::int64_t reset_peak() {
  // The temporary stream closes at the end of this statement, so the reset has reached the kernel
  // before VmRSS is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:").value_or(0);
}

// With 40960 KiB idle and a peak of 61440 KiB the growth is 20 MiB. An unreadable peak counts as 0
// and gives a negative growth, which the benchmark's running maximum drops.
double peak_growth_mib(std::int64_t idle_kib) {
  return static_cast<double>(status_kib("VmHWM:").value_or(0) - idle_kib) / 1024.0;
}

// Owns the child process: exactly one object holds a live pid at a time, and that object's
// destructor stops and reaps the child.
class StandIn {
 public:
  static std::expected<StandIn, std::string> start() {
    auto child = base::process::spawn_piped({.program = devservice_binary().string(),
                                             .args = {"--port", "0", "--agent-command", ""}});
    if (!child) return std::unexpected("could not start the stand-in: " + child.error().message);
    // Wrapped before the wait for its address, so that giving up at the deadline also stops the
    // child through the destructor.
    StandIn stand_in(std::move(*child));
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      pollfd ready{stand_in.child_.stdout_fd.get(), POLLIN, 0};
      ::poll(&ready, 1, 100);
      char buffer[512];
      const ssize_t n = ::read(stand_in.child_.stdout_fd.get(), buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      if (const auto at = out.find("listening on "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        // The text "listening on " is 13 characters long. The newline is awaited first because a
        // read may end in the middle of the address; "listening on X" and a newline give "X".
        stand_in.origin_ = out.substr(at + 13, out.find('\n', at) - at - 13);
        return stand_in;
      }
    }
    return std::unexpected("the stand-in did not say where it listens: " + out);
  }
  StandIn(StandIn&& other) noexcept : child_(std::move(other.child_)), origin_(std::move(other.origin_)) {
    // Without this the moved-from object's destructor would stop the child that the new object now
    // owns.
    other.child_.pid = -1;
  }
  ~StandIn() { stop(); }

  const std::string& origin() const { return origin_; }
  void stop() {
    if (child_.pid <= 0) return;
    ::kill(child_.pid, SIGTERM);
    ::waitpid(child_.pid, nullptr, 0);
    // Marks the child as reaped, so the destructor after an explicit stop does nothing and cannot
    // signal a reused pid.
    child_.pid = -1;
  }

 private:
  explicit StandIn(base::process::PipedChild child) : child_(std::move(child)) {}
  base::process::PipedChild child_;
  std::string origin_;
};

// The application on the headless platform, signed in with a container, its data
// folder in a scratch folder.
class SignedInApp {
 public:
  SignedInApp(const fs::path& data_home, const std::string& token) {
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    auto store = app::open_app_store(data_home / "com.kestrelonhub.app");
    if (!store) throw std::runtime_error(store.error().message);
    (void)(*store)->with_connection([&](app::store::sqlite::Connection& connection) {
      // Written before the harness starts, so the application finds a session from its first
      // moment. The container id and expiry match those in the token the benchmark mints.
      return app::session::row::set(connection, {.access_token = token, .expires_at = 4102444800, .container_id = "ctr_bench"}, 1);
    });
    platform::Builder builder;
    builder.manage<app::AppState>(std::move(*store));
    builder.manage<app::session::SessionServices>(app::session::SessionServices{.runtime = runtime_, .timings = {}});
    builder.on_command(app::commands::Dispatcher(app::commands::app_commands(), runtime_));
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.bench";
    config.windows = {platform::WindowRecord{.label = "main"}};
    harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
    harness_->start();
  }
  // The body runs before the members go, so the runtime is shut down while the harness still
  // exists; harness_ is then destroyed ahead of runtime_, being declared after it.
  ~SignedInApp() { runtime_->shutdown(); }
  platform::App& app() { return harness_->app(); }

 private:
  std::shared_ptr<app::commands::AsyncRuntime> runtime_ = std::make_shared<app::commands::AsyncRuntime>();
  std::unique_ptr<platform::headless::Harness> harness_;
};

// Fills the file one 1 MiB piece at a time, each with fresh content, and trims the last write to
// the size asked: 2.5 MiB is written as 1, 1 and 0.5.
void write_content(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  // A fixed start makes the same content on every run. It must not be zero, since the shifts and
  // xors below would then yield only zeros.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::size_t written = 0; written < size; written += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(piece.data() + i, &state, 8);
    }
    out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - written)));
  }
}

// The same download streamed to nowhere: what the transfer alone costs.
std::expected<double, std::string> bare_stream_seconds(const std::string& url, const std::string& token) {
  const auto start = Clock::now();
  auto end = base::http::stream({.method = "GET",
                                 .url = url,
                                 .headers = {{"Authorization", "Bearer " + token}, {"fly-force-instance-id", "ctr_bench"}},
                                 .body = std::nullopt,
                                 .time_limit = std::chrono::seconds(120),
                                 .connect_limit = std::nullopt},
                                {.on_head = {}, .on_body = [](std::string_view) { return base::http::Flow::Continue; }});
  // A refused or broken-off reply would be short and look fast, so its time must not enter the
  // ratio.
  if (!end || end->status != 200 || end->body_error) return std::unexpected(std::string("the bare stream failed"));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_WorkspaceFileRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(size_mib) << 20;
  std::string scratch_pattern = (fs::temp_directory_path() / "workspace_bench.XXXXXX").string();
  if (::mkdtemp(scratch_pattern.data()) == nullptr) return state.SkipWithError("no scratch folder");
  const fs::path scratch = scratch_pattern;
  const fs::path payload = scratch / "payload.bin";
  write_content(payload, size);
  const auto payload_digest = base::sha256::hex_of_file(payload);

  auto stand_in = StandIn::start();
  if (!stand_in) return state.SkipWithError(stand_in.error().c_str());
  ::setenv("KESTRELON_DEV_SERVICE", stand_in->origin().c_str(), 1);
  const std::string token = devservice::mint_access_token("bench", "ctr_bench", 4102444800);
  SignedInApp signed_in(scratch / "data", token);

  double peak_upload = 0, peak_download = 0, download_total = 0, bare_total = 0;
  std::string workspace_path;
  for (auto _ : state) {
    // Each leg starts from its own reset, so the peak of one does not carry over into the next.
    std::int64_t idle = reset_peak();
    auto uploaded = app::workspace::upload_chat_file(signed_in.app(), payload.string());
    if (!uploaded) return state.SkipWithError(("upload: " + uploaded.error().text()).c_str());
    peak_upload = std::max(peak_upload, peak_growth_mib(idle));
    workspace_path = uploaded->workspace_path;

    const std::string url = stand_in->origin() + "/preview/api/fs/files/download?" +
                            base::percent::build_query({{"path", workspace_path}});
    // Runs before the download leg's reset, which keeps its memory out of the download's peak.
    auto bare = bare_stream_seconds(url, token);
    if (!bare) return state.SkipWithError(bare.error().c_str());

    std::error_code ignored;
    // Emptied each time, so that the timed download cannot be answered by a file an earlier
    // iteration left.
    fs::remove_all(app::workspace::cache_root(), ignored);
    idle = reset_peak();
    const auto start = Clock::now();
    auto local = app::workspace::download_workspace_file(signed_in.app(), workspace_path);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!local) return state.SkipWithError(("download: " + local.error().text()).c_str());
    // The peak is read before the digest check, and the clock has already stopped, so hashing the
    // file counts in neither figure.
    peak_download = std::max(peak_download, peak_growth_mib(idle));
    if (base::sha256::hex_of_file(*local) != payload_digest) return state.SkipWithError("the cached file differs");
    state.SetIterationTime(seconds);
    download_total += seconds;
    bare_total += *bare;
  }

  // With the stand-in gone, only the cache can answer.
  stand_in->stop();
  // One cached answer is short, so many are timed together and averaged: 0.01 s for 200 asks is 50
  // µs each. They rely on the file the last iteration left in the cache.
  constexpr int kCachedAsks = 200;
  const auto start = Clock::now();
  for (int i = 0; i < kCachedAsks; ++i) {
    auto local = app::workspace::download_workspace_file(signed_in.app(), workspace_path);
    if (!local) return state.SkipWithError(("cached answer: " + local.error().text()).c_str());
  }
  const double cached_seconds = std::chrono::duration<double>(Clock::now() - start).count() / kCachedAsks;

  const auto runs = static_cast<double>(state.iterations());
  const auto mib = static_cast<double>(size_mib);
  state.counters["size_MiB"] = mib;
  state.counters["upload_peak_growth_MiB"] = peak_upload;
  state.counters["download_peak_growth_MiB"] = peak_download;
  // Two runs that take 0.5 s in all give 50 * 2 / 0.5 = 200 MiB/s.
  state.counters["download_MiBps"] = mib * runs / download_total;
  // Bare stream time over the cached download's: 1 is as fast as moving the bytes alone.
  state.counters["ratio_bare_over_download"] = bare_total / download_total;
  state.counters["cached_answer_us"] = cached_seconds * 1e6;
  // Compares one cached answer with the mean download, not with the total: 50 µs against 0.25 s is
  // 0.0002.
  state.counters["cached_over_download"] = cached_seconds / (download_total / runs);

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}
// The fixed count keeps the library from repeating the round trip until its minimum time is met;
// the time reported is the download's alone, as set in the loop.
BENCHMARK(BM_WorkspaceFileRoundTrip)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
