// What the bridge benchmarks share: the real `kestrelon agent-shell` running as a child
// in a scratch home, a gateway on loopback that the child dials and the benchmark
// drives frame by frame, and a bare websocket echo to measure against. The websocket
// library stays inside the .cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench::bridge {

using namespace std::chrono_literals;

// A private folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchHome {
 public:
  static std::expected<ScratchHome, std::string> make();
  ScratchHome(ScratchHome&& other) noexcept;
  ScratchHome& operator=(ScratchHome&&) = delete;
  ~ScratchHome();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchHome(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// One websocket connection of the gateway. Every call is bounded by `limit`; a call
// that fails leaves the connection unusable.
class GatewayConnection {
 public:
  virtual ~GatewayConnection() = default;
  virtual std::expected<std::string, std::string> read(std::chrono::milliseconds limit = 30s) = 0;
  virtual std::expected<void, std::string> write(std::string_view text, std::chrono::milliseconds limit = 30s) = 0;
};

// Listens on 127.0.0.1 at a free port and accepts websocket upgrades on any path.
class Gateway {
 public:
  static std::expected<std::unique_ptr<Gateway>, std::string> listen();
  virtual ~Gateway() = default;
  virtual std::string base_url() const = 0;  // what a login bundle names as its gateway
  virtual std::expected<std::unique_ptr<GatewayConnection>, std::string> accept(
      std::chrono::milliseconds limit = 20s) = 0;
};

struct DaemonSetup {
  std::vector<std::string> exec_allow;  // the exec policy's allow list
  std::vector<std::string> capabilities = {"shell", "files"};
};

struct Memory {
  std::int64_t rss_kib = 0;   // resident now
  std::int64_t peak_kib = 0;  // highest resident since the start or the last reset
};

struct CpuTime {
  double user = 0;
  double system = 0;
};

// `kestrelon agent-shell --foreground` with its home, state, config and data folders in
// `home`, logging to home/daemon.log, SHELL=/bin/sh. Stopped with SIGTERM (then
// SIGKILL) when this goes.
class Daemon {
 public:
  static std::expected<Daemon, std::string> start(const std::filesystem::path& home, const std::string& gateway_url,
                                                  const DaemonSetup& setup);
  Daemon(Daemon&& other) noexcept;
  Daemon& operator=(Daemon&&) = delete;
  ~Daemon();

  pid_t pid() const { return pid_; }
  std::filesystem::path transfer_dir() const;
  std::expected<Memory, std::string> memory() const;
  // Processor time of all the daemon's threads so far: tells work from waiting on a
  // machine whose load makes wall times unsteady.
  std::expected<CpuTime, std::string> cpu() const;
  // Makes the peak start again from what is resident now.
  std::expected<void, std::string> reset_peak() const;
  std::string log_tail() const;  // for error messages

 private:
  Daemon(pid_t pid, std::filesystem::path home) : pid_(pid), home_(std::move(home)) {}
  pid_t pid_ = -1;
  std::filesystem::path home_;
};

// Accepts the daemon's connection and reads up to its hello.
std::expected<std::unique_ptr<GatewayConnection>, std::string> accept_daemon(Gateway& gateway, const Daemon& daemon);

// Seconds from the first send to the last echo received, for `messages` sent as text
// over loopback to an echo peer of the same library, sends and echoes in flight at
// once. Every echo is checked against what was sent.
std::expected<double, std::string> echo_seconds(const std::vector<std::string>& messages);

}  // namespace bench::bridge
