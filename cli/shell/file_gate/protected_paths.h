// The one table of what the cloud agent is kept from, whatever the allow-lists or --yolo
// say, read by the file gate (read and write frames) and by the command namespace
// (namespace_ground.h) alike: credentials and the browsers' sign-ins (neither read nor
// written), what runs later outside the confinement (shell and session start-up files,
// services, programs on the path, editor and package-manager configuration: read-only),
// and the agent shell's own ground (its policy folder, state root, binary and the
// application's data folder), so the agent cannot widen its own rights.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool::shell {

enum class FileAccess { read, write };

// How far the agent is kept from a protected place; the namespace holds commands to the
// same as the frames.
enum class Protection {
  kept,      // read-only: readable, never written
  masked,    // neither read nor written: commands see an empty folder or file there
  replaced,  // the daemon's own /proc, /sys and /dev: frames never reach them, and the
             // namespace has fresh ones of its own
};

// What the namespace makes, before it starts, where a masked place in the home folder is
// missing, so that its mask also covers what appears there later.
enum class StandIn { none, folder, file };

struct ProtectedHomeEntry {
  std::string_view path;  // below the home folder
  Protection protection;
  StandIn stand_in = StandIn::none;
};

// The home folder's protected entries.
std::span<const ProtectedHomeEntry> protected_home_entries();

// The application's data folder: $XDG_DATA_HOME/com.kestrelonhub.app, by default
// ~/.local/share/com.kestrelonhub.app; none without either.
std::optional<std::string> app_data_dir(const std::optional<std::string>& home);

class ProtectedPaths {
 public:
  struct Root {
    std::string path;   // clean and absolute
    std::string label;  // named in the refusal
    Protection protection = Protection::masked;
    StandIn stand_in = StandIn::none;
  };

  // The built-in name rules only.
  ProtectedPaths() = default;
  // Plus folders (or files) protected with everything below them. Each root is kept both
  // as given and with its symbolic links resolved.
  explicit ProtectedPaths(std::vector<Root> roots);

  // The Linux system folders, the home folder's entries of the table, the desktop
  // session's private folder and this user's agent shell folders (policy folder, state
  // root, the running binary, the application's data folder).
  static ProtectedPaths for_this_user();

  // Empty when `path` (clean, absolute) may be read (or written) as far as protection
  // goes. Besides the roots, names that mark credentials, system folders and git's
  // hooks are refused wherever they lie, for both: a mount cannot follow a name.
  std::string reason(std::string_view path, FileAccess access) const;

  const std::vector<Root>& roots() const { return roots_; }

 private:
  std::vector<Root> roots_;
  // Each root's path as reason() folds the path it is given, made once.
  struct FoldedRoot {
    std::string path;
    bool unchanged = false;  // the same as the root's own path
  };
  std::vector<FoldedRoot> folded_roots_;
};

}  // namespace tool::shell
