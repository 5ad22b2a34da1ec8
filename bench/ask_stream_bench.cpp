// `kestrelon ask --raw-sse` as the desktop application runs it, against `curl -N` on
// the same stand-in stream, both writing into a pipe this program drains. Two figures:
// throughput of a long, fast stream (whole runs, start-up included), and how far behind
// the stream's pace each piece of a paced stream reaches the pipe, counted from the
// first piece (the median over the pieces). A tool that held output back would show
// pieces arriving in bursts, far behind the pace; one that passes each piece on at once
// stays as close to the pace as curl does. The server's own timer drift is in both.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devservice/gateway_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the children the
// variables StreamFixture sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 256 chunks of 32 KiB make 8 MiB a run. The paced stream is 20 pieces of 512 bytes, so its 19
// gaps of 15 ms take about 285 ms.
constexpr std::size_t kFastChunks = 256;
constexpr std::size_t kFastChunkBytes = 32 * 1024;
constexpr std::size_t kPacedChunks = 20;
constexpr std::size_t kPacedChunkBytes = 512;
constexpr auto kPace = std::chrono::milliseconds(15);

// Without the variable, or with an empty one, the path is worked out from this program's own
// place: /b/bench/x leads to /b/cli/kestrelon. If the link cannot be read the result is the
// relative cli/kestrelon, since the error is not thrown.
fs::path tool_binary() {
  if (const char* given = std::getenv("KESTRELON_TOOL_BINARY"); given != nullptr && *given != '\0') return given;
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "cli" / "kestrelon";
}

// Walks PATH from left to right, as a shell does, because posix_spawn does not search it. The
// result is a full path for argv[0].
std::optional<std::string> curl_on_path() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path == nullptr ? "" : path;
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / "curl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.native();
    // With no colon left this was the last folder, and the empty view ends the loop.
    // "/usr/bin:/bin" gives "/usr/bin", then "/bin", then stops.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// An event-stream reply of `count` comment lines of `bytes` each, `pause` apart.
devservice::Reply comment_stream(std::size_t count, std::size_t bytes, std::chrono::milliseconds pause) {
  devservice::Reply reply{.status = 200,
                          .headers = {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}}};
  // The ": " in front and the newline behind take three bytes, hence `bytes - 3`: a 512-byte piece
  // carries 509 x's. run_piped relies on the exact size to count pieces, and `bytes` below 3 would
  // wrap round.
  for (std::size_t i = 0; i < count; ++i) reply.chunks.emplace_back(pause, ": " + std::string(bytes - 3, 'x') + "\n");
  return reply;
}

struct Run {
  double seconds = 0;
  std::vector<Clock::time_point> arrivals;  // when each whole chunk had arrived
  std::size_t bytes = 0;
};

// Spawns the program with its standard output on a pipe and reads it to the end.
std::optional<Run> run_piped(std::vector<std::string> args, std::size_t chunk_bytes) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the program that is run. The copy made on descriptor
  // 1 by dup2 does not carry the flag, so that one survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which is taken by value so that they are
  // writable and live until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed straight after this. While it stayed open, read() would never
  // report the end of the stream and the loop below would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  Run run;
  std::vector<char> buffer(64 * 1024);
  // One read may bring part of a piece or several. With 512-byte pieces, reads of 300 and then 900
  // bytes record nothing at first, then two arrivals at the same moment, as 1200 / 512 is 2.
  // Held-back output therefore shows as equal times.
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer.data(), buffer.size());
    if (got <= 0) break;
    const auto now = Clock::now();
    run.bytes += static_cast<std::size_t>(got);
    while (run.arrivals.size() < run.bytes / chunk_bytes) run.arrivals.push_back(now);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Taken after waitpid, so the time covers process start, the stream and the exit.
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Death by a signal counts as a failed run too, and its figures are dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return run;
}

// How far behind the pace set from the first piece the pieces came (the median).
double median_lateness_us(const Run& run) {
  // A single piece only sets the pace, so there is nothing to compare with it.
  if (run.arrivals.size() < 2) return 0;
  std::vector<double> late;
  for (std::size_t i = 1; i < run.arrivals.size(); ++i) {
    // Piece 3 is due 45 ms after the first. Counting from the first arrival leaves start-up out,
    // and a piece that comes early gives a negative figure.
    const auto due = run.arrivals[0] + kPace * static_cast<int>(i);
    late.push_back(std::chrono::duration<double, std::micro>(run.arrivals[i] - due).count());
  }
  // Twenty arrivals give 19 values, and index 9 is the middle one. nth_element puts just that
  // value in its place, without a full sort.
  std::ranges::nth_element(late, late.begin() + static_cast<std::ptrdiff_t>(late.size() / 2));
  return late[late.size() / 2];
}

class StreamFixture {
 public:
  // The server must be up before identity.json is written, because the file holds its origin. An
  // early return leaves `server_` or `home_` empty, which ready() reports. The variables are set
  // in this process and reach each child through `environ`.
  StreamFixture() {
    auto started = devservice::Server::start();
    if (!started) return;
    server_ = std::move(*started);
    devservice::install_working_service(*server_);
    char pattern[] = "/tmp/kestrelon-bench-XXXXXX";
    // mkdtemp replaces the X's in `pattern` itself, so the name is copied to `home_` only after it
    // has succeeded. The destructor then removes nothing that was not created here.
    if (::mkdtemp(pattern) == nullptr) return;
    home_ = pattern;
    fs::create_directories(home_ / "state");
    std::ofstream(home_ / "state" / "identity.json")
        << R"({"d":")" << server_->origin() << R"(/gateway","c":"ctr1","k":"kr_bench","s":"bench"})";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("KRCHATROOM_HOME", (home_ / "state").c_str(), 1);
    ::setenv("KRCHILD_NO_SELF_UPDATE", "1", 1);
  }
  ~StreamFixture() {
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  bool ready() const { return server_ != nullptr && !home_.empty(); }
  // Needs ready() to have been checked, as `server_` may be null. One call covers all iterations
  // of a benchmark.
  void serve(devservice::Reply reply) {
    server_->script("POST", std::string(devservice::kChatStreamPath), devservice::Script::always(std::move(reply)));
  }
  std::vector<std::string> tool_args() const { return {tool_binary().native(), "ask", "--raw-sse", "hi"}; }
  // -N turns off curl's output buffering, and -f makes an HTTP error a non-zero exit, which
  // run_piped treats as failure. The key is the one in identity.json.
  std::vector<std::string> curl_args(const std::string& curl) const {
    return {curl, "-N", "-s", "-f", "-X", "POST", "-H", "Authorization: Bearer kr_bench", "-H",
            "Content-Type: application/json", "-H", "Accept: text/event-stream", "--data",
            R"({"channel":"kestrelon-cli","message":"hi","thread_id":"bench"})",
            server_->origin() + std::string(devservice::kChatStreamPath)};
  }

 private:
  std::unique_ptr<devservice::Server> server_;
  fs::path home_;
};

// Built at the first call and shared by both benchmarks; its folder is removed at program exit.
StreamFixture& fixture() {
  static StreamFixture instance;
  return instance;
}

void BM_RawSseThroughputAgainstCurl(benchmark::State& state) {
  auto& streams = fixture();
  const auto curl = curl_on_path();
  if (!streams.ready()) return state.SkipWithError("the stand-in did not start");
  if (!curl) return state.SkipWithError("curl is not on PATH: no baseline to compare with");
  streams.serve(comment_stream(kFastChunks, kFastChunkBytes, std::chrono::milliseconds(0)));
  double tool_total = 0;
  double curl_total = 0;
  for (auto _ : state) {
    // curl and the tool take turns within each iteration, so a slow spell of the machine tends to
    // touch both totals.
    const auto baseline = run_piped(streams.curl_args(*curl), kFastChunkBytes);
    const auto measured = run_piped(streams.tool_args(), kFastChunkBytes);
    if (!baseline || !measured || measured->bytes != kFastChunks * kFastChunkBytes) {
      return state.SkipWithError("a run failed or lost bytes");
    }
    // Only the tool's run becomes the reported time; curl's goes into the counters.
    state.SetIterationTime(measured->seconds);
    curl_total += baseline->seconds;
    tool_total += measured->seconds;
  }
  // This comes to 8 MiB a run. Ten runs in 2 seconds would give 80 / 2 = 40 MiB per second.
  const double mib = static_cast<double>(kFastChunks * kFastChunkBytes) / (1 << 20);
  const auto runs = static_cast<double>(state.iterations());
  state.counters["tool_MiB_per_s"] = mib * runs / tool_total;
  state.counters["curl_MiB_per_s"] = mib * runs / curl_total;
  // Above 1 the tool took longer than curl.
  state.counters["time_ratio"] = tool_total / curl_total;
}

void BM_RawSsePieceLatencyAgainstCurl(benchmark::State& state) {
  auto& streams = fixture();
  const auto curl = curl_on_path();
  if (!streams.ready()) return state.SkipWithError("the stand-in did not start");
  if (!curl) return state.SkipWithError("curl is not on PATH: no baseline to compare with");
  streams.serve(comment_stream(kPacedChunks, kPacedChunkBytes, kPace));
  double tool_late = 0;
  double curl_late = 0;
  for (auto _ : state) {
    const auto baseline = run_piped(streams.curl_args(*curl), kPacedChunkBytes);
    const auto measured = run_piped(streams.tool_args(), kPacedChunkBytes);
    // Arrivals count whole pieces, so a stream cut short gives fewer than 20 and ends the
    // benchmark.
    if (!baseline || !measured || measured->arrivals.size() != kPacedChunks) {
      return state.SkipWithError("a run failed or lost bytes");
    }
    state.SetIterationTime(measured->seconds);
    curl_late += median_lateness_us(*baseline);
    tool_late += median_lateness_us(*measured);
  }
  // The counters are the mean over the iterations of each run's median.
  const auto runs = static_cast<double>(state.iterations());
  state.counters["tool_behind_pace_us"] = tool_late / runs;
  state.counters["curl_behind_pace_us"] = curl_late / runs;
}

// Manual time is needed because the loop body also runs curl, which the library's own clock would
// include.
BENCHMARK(BM_RawSseThroughputAgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RawSsePieceLatencyAgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
