// File transfer through the agent shell bridge on loopback: the real daemon (a child
// process) writes a file from write_chunk frames, then sends it back as read_file and
// pull_file chunks, against a bare websocket echo of the same frames in the same run.
// The bridge round trip (write, then read back) moves the same bytes both ways as the
// echo does; the echo's two directions overlap, so the baseline is the stricter one.
// The daemon's peak memory above its idle level is read from the kernel's high-water
// mark, reset before each leg. Aim: both ratios at least 0.5, and the daemon's peak at
// most 16 MiB above idle for a 100 MiB file.
//
// --size_mib=N transfers N MiB instead of the default 100 (the transfer limit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "bridge_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bench::bridge;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = 1024 * 1024;  // file content per frame
std::int64_t size_mib = 100;

// Content that does not compress or repeat, so nothing on the path can shortcut it.
std::string make_content(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    std::memcpy(out.data() + i, &state, std::min<std::size_t>(8, size - i));
  }
  return out;
}

std::vector<std::string> write_chunks(std::string_view content, const std::string& id) {
  std::vector<std::string> frames;
  for (std::size_t at = 0, seq = 0; at < content.size() || seq == 0; at += kChunkBytes, ++seq) {
    const auto piece = content.substr(std::min(at, content.size()), kChunkBytes);
    const bool last = at + kChunkBytes >= content.size();
    frames.push_back(nlohmann::ordered_json{{"type", "write_chunk"},
                                            {"id", id},
                                            {"seq", seq},
                                            {"data", base::base64::encode(piece)},
                                            {"eof", last}}
                         .dump());
  }
  return frames;
}

// A chunk frame's keys without its data, and how many file bytes the data holds; the
// data is measured in place rather than parsed, so the gateway adds little of its own.
struct Chunk {
  nlohmann::json meta;
  std::int64_t bytes = 0;
};

Chunk scan_chunk(std::string_view message) {
  constexpr std::string_view kData = "\"data\":\"";
  const auto start = message.find(kData);
  if (start == std::string_view::npos) return {nlohmann::json::parse(message, nullptr, false), 0};
  const auto from = start + kData.size();
  const auto to = message.find('"', from);
  if (to == std::string_view::npos) return {nlohmann::json(), 0};
  std::string rest(message.substr(0, from));
  rest.append(message.substr(to));
  const auto text = message.substr(from, to - from);
  const auto padding = static_cast<std::int64_t>(text.size() - std::min(text.size(), text.find_last_not_of('=') + 1));
  return {nlohmann::json::parse(rest, nullptr, false), static_cast<std::int64_t>(text.size() / 4 * 3) - padding};
}

struct Leg {
  double seconds = 0;
  double cpu_seconds = 0;  // the daemon's, user and system
  double peak_mib = 0;  // the daemon's, above what it held when the leg began
};

class Bridge {
 public:
  static std::expected<Bridge, std::string> open() {
    auto home = ScratchHome::make();
    if (!home) return std::unexpected(home.error());
    auto gateway = Gateway::listen();
    if (!gateway) return std::unexpected(gateway.error());
    auto daemon = Daemon::start(home->path(), (*gateway)->base_url(), {});
    if (!daemon) return std::unexpected(daemon.error());
    auto connection = accept_daemon(**gateway, *daemon);
    if (!connection) return std::unexpected(connection.error());
    return Bridge(std::move(*home), std::move(*gateway), std::move(*daemon), std::move(*connection));
  }

  fs::path target() const { return daemon_.transfer_dir() / "bench" / "payload.bin"; }

  std::expected<Leg, std::string> write(const std::vector<std::string>& chunks, std::int64_t size) {
    return leg([&]() -> std::expected<void, std::string> {
      const auto begin = nlohmann::json{{"type", "write_file_begin"}, {"id", "w"}, {"path", target().string()},
                                        {"size", size}};
      if (auto sent = connection_->write(begin.dump()); !sent) return sent;
      for (const auto& chunk : chunks) {
        if (auto sent = connection_->write(chunk); !sent) return sent;
      }
      for (;;) {
        auto message = connection_->read();
        if (!message) return std::unexpected(message.error());
        const auto ack = nlohmann::json::parse(*message, nullptr, false);
        if (!ack.is_object() || ack.value("type", "") != "write_ack") continue;
        if (!ack.value("ok", false)) return std::unexpected("write refused: " + ack.dump());
        if (ack.value("bytes", std::int64_t{-1}) != size) return std::unexpected("write acked the wrong size: " + ack.dump());
        return {};
      }
    });
  }

  // read_file ("file_chunk") or pull_file ("upload_begin", then "upload_chunk").
  std::expected<Leg, std::string> read_back(std::string_view request, std::int64_t size) {
    const bool pull = request == "pull_file";
    return leg([&]() -> std::expected<void, std::string> {
      const auto frame = nlohmann::json{{"type", request}, {"id", "r"}, {pull ? "laptop_path" : "path", target().string()}};
      if (auto sent = connection_->write(frame.dump()); !sent) return sent;
      std::int64_t received = 0;
      for (;;) {
        auto message = connection_->read();
        if (!message) return std::unexpected(message.error());
        const auto chunk = scan_chunk(*message);
        const auto type = chunk.meta.is_object() ? chunk.meta.value("type", "") : "";
        if (type != (pull ? "upload_chunk" : "file_chunk")) continue;
        if (chunk.meta.contains("error")) return std::unexpected(std::string(request) + " failed: " + chunk.meta.dump());
        received += chunk.bytes;
        if (chunk.meta.value("eof", false)) break;
      }
      if (received != size) {
        return std::unexpected(std::string(request) + " delivered " + std::to_string(received) + " bytes of " +
                               std::to_string(size));
      }
      return {};
    });
  }

 private:
  Bridge(ScratchHome home, std::unique_ptr<Gateway> gateway, Daemon daemon, std::unique_ptr<GatewayConnection> connection)
      : home_(std::move(home)), gateway_(std::move(gateway)), daemon_(std::move(daemon)), connection_(std::move(connection)) {}

  template <class Run>
  std::expected<Leg, std::string> leg(Run run) {
    if (auto reset = daemon_.reset_peak(); !reset) return std::unexpected(reset.error());
    const auto idle = daemon_.memory();
    if (!idle) return std::unexpected(idle.error());
    const auto cpu_before = daemon_.cpu();
    if (!cpu_before) return std::unexpected(cpu_before.error());
    const auto start = Clock::now();
    if (auto ran = run(); !ran) return std::unexpected(ran.error() + "\ndaemon log:\n" + daemon_.log_tail());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = daemon_.memory();
    if (!after) return std::unexpected(after.error());
    const auto cpu_after = daemon_.cpu();
    if (!cpu_after) return std::unexpected(cpu_after.error());
    const double cpu = cpu_after->user + cpu_after->system - cpu_before->user - cpu_before->system;
    return Leg{seconds, cpu, static_cast<double>(after->peak_kib - idle->rss_kib) / 1024.0};
  }

  ScratchHome home_;
  std::unique_ptr<Gateway> gateway_;
  Daemon daemon_;
  std::unique_ptr<GatewayConnection> connection_;
};

bool same_content(const fs::path& path, const std::string& content) {
  std::ifstream file(path, std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return on_disk == content;
}

void BM_BridgeTransferAgainstEcho(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(size_mib) * 1024 * 1024;
  const auto content = make_content(size);
  const auto chunks = write_chunks(content, "w");
  auto bridge = Bridge::open();
  if (!bridge) return state.SkipWithError(bridge.error().c_str());

  double echo_total = 0, write_total = 0, read_total = 0, pull_total = 0;
  double peak_write = 0, peak_read = 0, peak_pull = 0;
  double cpu_write = 0, cpu_read = 0, cpu_pull = 0;
  for (auto _ : state) {
    const auto echo = echo_seconds(chunks);
    if (!echo) return state.SkipWithError(echo.error().c_str());
    const auto wrote = bridge->write(chunks, static_cast<std::int64_t>(size));
    if (!wrote) return state.SkipWithError(wrote.error().c_str());
    const auto read = bridge->read_back("read_file", static_cast<std::int64_t>(size));
    if (!read) return state.SkipWithError(read.error().c_str());
    const auto pulled = bridge->read_back("pull_file", static_cast<std::int64_t>(size));
    if (!pulled) return state.SkipWithError(pulled.error().c_str());
    state.SetIterationTime(wrote->seconds + read->seconds);
    if (!same_content(bridge->target(), content)) return state.SkipWithError("the written file differs from what was sent");

    echo_total += *echo;
    write_total += wrote->seconds;
    read_total += read->seconds;
    pull_total += pulled->seconds;
    cpu_write += wrote->cpu_seconds;
    cpu_read += read->cpu_seconds;
    cpu_pull += pulled->cpu_seconds;
    peak_write = std::max(peak_write, wrote->peak_mib);
    peak_read = std::max(peak_read, read->peak_mib);
    peak_pull = std::max(peak_pull, pulled->peak_mib);
  }
  const auto runs = static_cast<double>(state.iterations());
  const auto mib = static_cast<double>(size_mib);
  state.counters["size_MiB"] = mib;
  state.counters["echo_MiBps"] = mib * runs / echo_total;
  state.counters["write_MiBps"] = mib * runs / write_total;
  state.counters["read_MiBps"] = mib * runs / read_total;
  state.counters["pull_MiBps"] = mib * runs / pull_total;
  // Echo time over the bridge's round trip: 1 is as fast as the bare websocket.
  state.counters["ratio_write_read"] = echo_total / (write_total + read_total);
  state.counters["ratio_write_pull"] = echo_total / (write_total + pull_total);
  state.counters["daemon_cpu_write_s"] = cpu_write / runs;
  state.counters["daemon_cpu_read_s"] = cpu_read / runs;
  state.counters["daemon_cpu_pull_s"] = cpu_pull / runs;
  state.counters["peak_write_MiB"] = peak_write;
  state.counters["peak_read_MiB"] = peak_read;
  state.counters["peak_pull_MiB"] = peak_pull;
}
BENCHMARK(BM_BridgeTransferAgainstEcho)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kSizeFlag = "--size_mib=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!arg.starts_with(kSizeFlag)) {
      argv[kept++] = argv[i];
      continue;
    }
    size_mib = std::strtoll(arg.substr(kSizeFlag.size()).data(), nullptr, 10);
    if (size_mib < 1 || size_mib > 100) {
      std::fprintf(stderr, "--size_mib takes 1 to 100 (the transfer limit)\n");
      return 2;
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
