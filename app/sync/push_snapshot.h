// What a push sends: a private copy of the local file, taken while the file held still.
// The tool reads the copy, never the file a user or a program may be rewriting that very
// moment, so what lands in the workspace is one version the file really had, and the
// digest and the state recorded for the push are exactly those of the bytes sent.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "app/sync/folder_access.h"

namespace app::sync {

struct SnapshotMiss {
  enum class Kind {
    gone,       // no longer a file at its name
    changing,   // written to while it was copied, or this very moment: its change's own
                // notification brings another pass
    too_large,  // above the limit: `state` holds its size
    failed,     // `reason`
  };
  Kind kind;
  LocalState state;  // when it was read
  std::string reason;
};

class PushSnapshot {
 public:
  PushSnapshot(PushSnapshot&& other) noexcept;
  PushSnapshot& operator=(PushSnapshot&&) = delete;
  ~PushSnapshot();  // the copy goes

  const std::filesystem::path& path() const { return path_; }
  const LocalState& state() const { return state_; }  // the file's, as it was copied
  const std::string& sha256() const { return sha256_; }

 private:
  friend std::expected<PushSnapshot, SnapshotMiss> take_push_snapshot(const FileAt&, const std::filesystem::path&,
                                                                      std::int64_t);
  PushSnapshot(std::filesystem::path path, LocalState state) : path_(std::move(path)), state_(state) {}

  std::filesystem::path path_;
  LocalState state_;
  std::string sha256_;
};

// Copies `file` into the folder `staging`, made when missing and private to this user.
// A file above `limit` bytes is not copied.
std::expected<PushSnapshot, SnapshotMiss> take_push_snapshot(const FileAt& file, const std::filesystem::path& staging,
                                                             std::int64_t limit);

// The copies of passes that were stopped or killed, removed.
void sweep_push_snapshots(const std::filesystem::path& staging);

}  // namespace app::sync
