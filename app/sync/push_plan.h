// What a push pass knows of each walked file before it acts on any: the workspace's
// entry of its path and its record. Most files of a pass are in sync on both sides, so
// the records are read in bulk, the folder's rows a page at a time in path order (the
// store's lock is held for one page, never across a transfer), and a file whose record
// leaves nothing to do is marked settled and its record dropped at once: a pass over a
// folder in sync keeps next to none of them. The files, the listing and the rows are
// matched by walking them side by side in path order, byte by byte, the order the walk
// and the store already keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/store/store.h"
#include "app/store/sync_tables.h"
#include "app/sync/local_walk.h"
#include "app/sync/remote_listing.h"
#include "app/sync/tool_control.h"

namespace app::sync {

class PushPlan {
 public:
  // Both lists must outlive the plan.
  PushPlan(const std::vector<LocalFile>& files, const std::vector<RemoteFile>& listing);

  // Reads the records of `folder_id`, deciding with `now_s` which files are settled. A
  // record that cannot be read counts as none; a stop ends the reading where it is.
  void read_records(store::Store& store, const std::string& folder_id, const ToolControl& tool, std::int64_t now_s);

  // The workspace's entry of the file's path, when it lists one.
  std::optional<RemoteFile> remote(std::size_t file) const;
  // Unchanged on both sides since its last transfer, with nothing left to record.
  bool settled(std::size_t file) const { return settled_[file]; }
  // The record of a file that is not settled; none when it has none. Once a file.
  std::optional<store::SyncFile> take_record(std::size_t file);

 private:
  // Settles the file by its record, or keeps the record for the pass.
  void take_in(std::size_t file, store::SyncFile row, std::int64_t now_s);

  const std::vector<LocalFile>& files_;
  std::vector<std::size_t> in_path_order_;                 // the files' indexes
  std::vector<const RemoteFile*> remote_;                  // by file; null: not listed
  std::vector<bool> settled_;                              // by file
  std::unordered_map<std::size_t, store::SyncFile> kept_;  // records of unsettled files
};

}  // namespace app::sync
