// Paths the cloud agent may never read or write, whatever the allow-lists or --yolo
// say: credentials, shell start-up files, system folders, and the agent shell's own
// ground (its policy folder, state root, binary and the application's data folder), so
// the agent cannot widen its own rights through the file gate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool::shell {

// The application's data folder: $XDG_DATA_HOME/com.kestrelonhub.app, by default
// ~/.local/share/com.kestrelonhub.app; none without either.
std::optional<std::string> app_data_dir(const std::optional<std::string>& home);

class ProtectedPaths {
 public:
  struct Root {
    std::string path;   // clean and absolute
    std::string label;  // named in the refusal
  };

  // The built-in fragments and names only.
  ProtectedPaths() = default;
  // Plus folders (or files) refused with everything below them. Each root is kept both
  // as given and with its symbolic links resolved.
  explicit ProtectedPaths(std::vector<Root> roots);

  // The Linux system folders, the home folder's credential and autostart folders, and
  // this user's agent shell folders (policy folder, state root, the running binary,
  // the application's data folder).
  static ProtectedPaths for_this_user();

  // Empty when `path` (clean, absolute) is not protected.
  std::string reason(std::string_view path) const;

  const std::vector<Root>& roots() const { return roots_; }

 private:
  std::vector<Root> roots_;
};

}  // namespace tool::shell
