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
  std::string rel_path;              // "/" between names, bad UTF-8 replaced, "\" made "/"
  std::filesystem::path absolute;   // as the tool is given it
  LocalState state;
};

struct LocalWalk {
  std::vector<LocalFile> files;               // in the order the folders list them
  std::vector<std::filesystem::path> folders; // the root first, then every folder entered
  std::vector<std::filesystem::path> leftovers;  // temporary files of a pull that never finished
};

// The prefixes of a pull's temporary files: the tool's own, and the one this side renames.
inline constexpr std::string_view kToolPullPrefix = ".kestrelon-pull-";
inline constexpr std::string_view kSyncPullPrefix = ".kestrelon-sync-";

// An unreadable folder is passed over (nothing below it collected); a file that is gone
// by the time it is read is left out.
LocalWalk walk_folder(const std::filesystem::path& root);

}  // namespace app::sync
