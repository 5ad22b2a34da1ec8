// How long a line written by a child takes to reach the stream callback, against a
// plain blocking read loop on a pipe from the same child. The child is this program
// itself (run with --emit-lines): each line carries the monotonic clock reading taken
// just before it was written, so the reader can tell the delay of every line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/tool/spawn.h"

extern char** environ;

namespace {

constexpr int lines_per_run = 200;
constexpr int gap_us = 200;  // lets the reader catch up, so each line is its own read

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int emit_lines(int count, int gap) {
  for (int i = 0; i < count; ++i) {
    const std::string line = std::to_string(monotonic_ns()) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    std::this_thread::sleep_for(std::chrono::microseconds(gap));
  }
  return 0;
}

// Splits the text into lines across pieces and sums how late each line arrived.
class LatencyTally {
 public:
  void add(std::string_view piece) {
    const std::int64_t now = monotonic_ns();
    carry_.append(piece);
    std::size_t start = 0;
    for (std::size_t end; (end = carry_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::int64_t written = 0;
      std::from_chars(carry_.data() + start, carry_.data() + end, written);
      total_ns_ += now - written;
      ++lines_;
    }
    carry_.erase(0, start);
  }
  double mean_us() const { return lines_ == 0 ? 0.0 : static_cast<double>(total_ns_) / lines_ / 1000.0; }
  int lines() const { return lines_; }

 private:
  std::string carry_;
  std::int64_t total_ns_ = 0;
  int lines_ = 0;
};

std::string self_path() {
  std::string path(4096, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return path;
}

std::vector<std::string> child_args() {
  return {"--emit-lines", std::to_string(lines_per_run), std::to_string(gap_us)};
}

LatencyTally raw_pipe_run(const std::string& self) {
  LatencyTally tally;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tally;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  auto args = child_args();
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  char buffer[4096];
  for (ssize_t got; spawned == 0 && (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    tally.add(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  ::close(fds[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return tally;
}

LatencyTally stream_run(const std::string& self) {
  LatencyTally tally;
  (void)app::tool::spawn::stream(
      self, child_args(), [&](std::string_view text) { tally.add(text); }, nullptr);
  return tally;
}

void BM_StreamCallbackLatencyVsRawPipe(benchmark::State& state) {
  const std::string self = self_path();
  double raw_us = 0;
  double stream_us = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto raw = raw_pipe_run(self);
    const auto streamed = stream_run(self);
    if (raw.lines() != lines_per_run || streamed.lines() != lines_per_run) {
      state.SkipWithError("a child did not deliver all its lines");
      return;
    }
    raw_us += raw.mean_us();
    stream_us += streamed.mean_us();
    ++runs;
  }
  state.counters["raw_pipe_us"] = raw_us / runs;
  state.counters["stream_us"] = stream_us / runs;
  state.counters["stream_over_raw"] = raw_us > 0 ? stream_us / raw_us : 0;
}
BENCHMARK(BM_StreamCallbackLatencyVsRawPipe)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--emit-lines") == 0) {
    return emit_lines(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
