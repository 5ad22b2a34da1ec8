// The syncing process of the churn: the app's folder sync manager with the real tool and
// the inotify watch, in a process of its own so that it can be killed with SIGKILL in
// the middle of a push and started again, as the app would be.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace churn {

// The churn's scratch folder: the synced folder, the store, the staging root.
struct Places {
  std::filesystem::path scratch;
  std::filesystem::path folder() const { return scratch / "folder"; }
  std::filesystem::path database() const { return scratch / "kestrelon.db"; }
  std::filesystem::path staging_root() const { return scratch / "staging-root"; }
};
inline constexpr const char* kFolderId = "churn-folder";
inline constexpr const char* kUser = "churn-user";

// The child's side: runs the manager over the one folder until killed.
int run_syncer(const Places& places, std::chrono::milliseconds pull_every);

struct Usage {
  long rss_kb = 0;
  long threads = 0;
  long descriptors = 0;
};

class Syncer {
 public:
  Syncer(Places places, std::chrono::milliseconds pull_every) : places_(std::move(places)), pull_every_(pull_every) {}
  ~Syncer();

  void start();
  // SIGKILL as soon as the process runs a push; the file it was pushing, none when no
  // push came within `limit`.
  std::optional<std::string> kill_mid_push(std::chrono::seconds limit);
  void kill();
  std::optional<Usage> usage() const;

 private:
  Places places_;
  std::chrono::milliseconds pull_every_;
  pid_t pid_ = -1;
  int lives_ = 0;
};

}  // namespace churn
