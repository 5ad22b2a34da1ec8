// The local side of a push pass: every regular file below a synced folder with its state,
// read once per file during the walk. Names beginning with "." are skipped (a hidden
// folder is not entered), symbolic links are neither followed nor listed, and there is
// no depth limit. The walk also names the folders it entered, for the watch.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/folder_access.h"

namespace app::sync {

struct LocalFile {
  std::string rel_path;  // "/" between names
  LocalState state;
};

// A file or folder whose name the workspace could not hold as it is: a backslash (the
// workspace reads it as "/") or bytes that are not UTF-8. Nothing of it is synced, and a
// refused folder is not entered.
struct RefusedName {
  // The path as it is shown and recorded: every byte that is not UTF-8 written "\xHH".
  // It always holds a backslash, so it never names a file that is synced.
  std::string rel_path;
  std::string reason;
  LocalState state;  // a file's; zero for a folder
};

struct LocalWalk {
  std::vector<LocalFile> files;               // in path order, byte by byte
  std::vector<RefusedName> refused;
  std::vector<std::filesystem::path> folders; // the root first, then every folder entered
  // Temporary files and folders of pulls that never finished.
  std::vector<std::filesystem::path> leftovers;
};

// The prefixes of a pull's temporary files: the tool's own, and the folder this side
// downloads into.
inline constexpr std::string_view kToolPullPrefix = ".kestrelon-pull-";
inline constexpr std::string_view kSyncPullPrefix = ".kestrelon-sync-";

// An unreadable folder is passed over (nothing below it collected); a file that is gone
// by the time it is read is left out.
LocalWalk walk_folder(const std::filesystem::path& root);

}  // namespace app::sync
