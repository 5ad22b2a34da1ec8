// The agent gateway's bridge side ("/gateway/ws/cli-shell"), as a small working
// service: the daemon's hello is acknowledged and its pings answered; the one-shot
// clients push into, list and pull from an in-memory workspace uploads folder. Tests
// that need a scripted gateway install their own handler on the same path.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kBridgePath = "/gateway/ws/cli-shell";

// The stand-in's cloud agent at work: once a daemon has said hello, it asks the daemon
// to run `command` and tells `report` what it asked and what came back, one line each.
// The one-shot clients, whose hello names no platform, are asked nothing.
struct BridgeAgent {
  std::string command;
  std::function<void(std::string_view line)> report;
};

// The workspace uploads folder the one-shot clients reach, for tests that put files
// there (with a time of their choosing) and look at what arrived.
class WorkspaceFiles {
 public:
  struct File {
    std::string bytes;
    std::int64_t mtime = 0;
  };
  struct Listed {
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
  };
  void put(const std::string& path, std::string bytes, std::int64_t mtime);
  std::optional<File> get(const std::string& path) const;
  void remove(const std::string& path);
  // The agent editing a file in one step: `change` is given what the path holds and
  // answers what it holds next (none: the file goes), with no transfer in between.
  void update(const std::string& path, const std::function<std::optional<File>(const std::optional<File>&)>& change);
  std::map<std::string, File> all() const;
  // Every file's path, size and time, without copying what the files hold.
  std::vector<Listed> listing() const;
  // While held, a download sends its first chunk and then waits for the release (up to
  // 30 s): a test can catch a pull half-way.
  void hold_downloads(bool held);
  void wait_while_held() const;

 private:
  std::atomic<bool> held_{false};
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;  // guarded by mutex_
};

std::shared_ptr<WorkspaceFiles> install_bridge_routes(Server& server, std::optional<BridgeAgent> agent = std::nullopt);

}  // namespace devservice
