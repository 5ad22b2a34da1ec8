// The folder-sync state in the local store: which folders are mirrored into the agent's
// workspace and for whom, and for every file seen what both sides held at its last
// successful transfer (the key for telling which side changed since) with the outcome
// of its last attempt. The caller of every function holds the store's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/store_error.h"

namespace app::store {

struct SyncFolder {
  std::string id;  // chosen by the caller
  std::string path;  // unique among the folders
  bool enabled = true;
  std::int64_t created_at = 0;  // Unix milliseconds
  std::optional<std::string> owner;  // the user who added it; none in rows of older versions

  bool operator==(const SyncFolder&) const = default;
};

struct SyncFile {
  std::string folder_id;
  std::string rel_path;
  std::int64_t size = 0;                        // the local file at the last transfer
  std::int64_t mtime = 0;                       // Unix seconds
  std::optional<std::int64_t> last_pushed_at;   // Unix seconds of the last successful transfer
  std::optional<std::string> last_error;        // of the last attempt, when it failed
  std::optional<std::int64_t> mtime_ns;         // sub-second part of `mtime`; none in older rows
  std::optional<std::int64_t> remote_size;      // the workspace's copy then; none: not known
  std::optional<std::int64_t> remote_mtime;     // none with a size: pushed, time not listed yet
  std::optional<std::string> conflict;          // both sides had changed and both copies were kept
  // SHA-256 of what the last transfer moved (a push's bytes sent, a pull's received),
  // until the workspace's copy is seen to hold it.
  std::optional<std::string> pushed_sha256;
  // SHA-256 of the content both sides held at the last transfer; none: not known.
  std::optional<std::string> synced_sha256;

  bool operator==(const SyncFile&) const = default;
};

// Both sides as one successful transfer left them.
struct SyncedState {
  std::int64_t size = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  std::optional<std::int64_t> remote_size;
  std::optional<std::int64_t> remote_mtime;
  std::optional<std::string> pushed_sha256;  // what the transfer moved, to be confirmed
  std::optional<std::string> synced_sha256;  // the content both sides then held; none: not known
};

struct SyncFolderCounts {
  std::int64_t files = 0;
  std::int64_t transferred = 0;  // sent, and no error or conflict since
  std::int64_t failed = 0;       // an error or a conflict note

  bool operator==(const SyncFolderCounts&) const = default;
};

// A path already registered fails with the unique-constraint error and stores nothing.
std::expected<SyncFolder, StoreError> add_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                      std::string_view path, std::int64_t created_at_ms,
                                                      std::string_view owner);
std::expected<std::optional<SyncFolder>, StoreError> get_sync_folder(sqlite::Connection& connection,
                                                                     std::string_view id);
// Oldest first.
std::expected<std::vector<SyncFolder>, StoreError> list_sync_folders(sqlite::Connection& connection);
std::expected<void, StoreError> set_sync_folder_enabled(sqlite::Connection& connection, std::string_view id,
                                                        bool enabled);
// Gives a folder of an older version, which names no user, to `owner`; others stay as they are.
std::expected<void, StoreError> claim_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                  std::string_view owner);
// Its file rows go with it.
std::expected<void, StoreError> delete_sync_folder(sqlite::Connection& connection, std::string_view id);

// An unknown folder counts (0, 0, 0).
std::expected<SyncFolderCounts, StoreError> sync_folder_counts(sqlite::Connection& connection,
                                                               std::string_view folder_id);
// (relative path, error or else conflict note) of the files that have either, by path,
// byte order.
std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> sync_folder_errors(
    sqlite::Connection& connection, std::string_view folder_id);
std::expected<std::optional<SyncFile>, StoreError> get_sync_file(sqlite::Connection& connection,
                                                                 std::string_view folder_id,
                                                                 std::string_view rel_path);

// Up to `limit` rows of a folder in path order (byte order), those whose path comes after
// `after` ("" from the first): a pass over many files reads its folder's rows a page at
// a time, which costs far less than a lookup a file.
std::expected<std::vector<SyncFile>, StoreError> sync_files_after(sqlite::Connection& connection,
                                                                  std::string_view folder_id, std::string_view after,
                                                                  std::int64_t limit);

// A successful transfer (or a check that both sides already hold the same file): the
// state of both sides and the time, the error cleared, the conflict note set to `conflict`.
// With `error`, the attempt after it failed: the state stays the one to compare with.
std::expected<void, StoreError> record_synced_state(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, const SyncedState& state,
                                                    std::int64_t now_s,
                                                    const std::optional<std::string>& conflict = std::nullopt,
                                                    const std::optional<std::string>& error = std::nullopt);
// A failed attempt: the error. A file never transferred gets its first row with the size
// and time it was tried with; a known one keeps the state of its last transfer.
std::expected<void, StoreError> record_sync_failure(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::string_view error);
// The workspace's time of a file pushed before, as the first listing after the push shows it.
std::expected<void, StoreError> record_remote_mtime(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t remote_mtime);
// The workspace's copy of a pushed file was seen to hold what the push sent: its time as
// listed then is the one to compare with, the digest and any error of the look are cleared.
std::expected<void, StoreError> record_push_confirmed(sqlite::Connection& connection, std::string_view folder_id,
                                                      std::string_view rel_path, std::int64_t remote_mtime);

// The file is on neither side any more: nothing is left to try again, so its error and
// conflict note go; what was last synced stays.
std::expected<void, StoreError> clear_sync_error(sqlite::Connection& connection, std::string_view folder_id,
                                                 std::string_view rel_path);

// Names a pass will not sync are recorded under a path holding a backslash, which no
// synced path holds: the folder's rows of such names.
std::expected<std::vector<std::string>, StoreError> refused_sync_paths(sqlite::Connection& connection,
                                                                       std::string_view folder_id);
std::expected<void, StoreError> delete_sync_file(sqlite::Connection& connection, std::string_view folder_id,
                                                 std::string_view rel_path);

}  // namespace app::store
