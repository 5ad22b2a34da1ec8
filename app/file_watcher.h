// Change notification for folders: the seam behind which inotify (and on macOS the
// file-system event stream) reports what changed. Non-recursive: a watched folder's
// direct entries only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace app::watch {

struct WatchEvent {
  enum class Kind { create, modify, remove, other };
  Kind kind = Kind::other;
  std::filesystem::path path;  // the entry, joined to the folder it was reported under
};

// Called on the watcher's own thread, once per event; must not block.
using WatchHandler = std::function<void(const WatchEvent&)>;

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;  // stops the notifications; no handler call after it returns
  virtual std::expected<void, std::string> watch(const std::filesystem::path& folder) = 0;
};

// The inotify watcher with its reading thread; the error is the system's text.
std::expected<std::unique_ptr<FileWatcher>, std::string> make_file_watcher(WatchHandler handler);

}  // namespace app::watch
