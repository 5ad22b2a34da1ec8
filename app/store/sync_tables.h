// The folder-sync state in the local store: which folders are mirrored into the agent's
// workspace, and for every file seen the size and modification time last recorded (the
// key for sending it again) with the outcome of its last transfer. The caller of every
// function holds the store's lock.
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

  bool operator==(const SyncFolder&) const = default;
};

struct SyncFile {
  std::string folder_id;
  std::string rel_path;
  std::int64_t size = 0;
  std::int64_t mtime = 0;                       // Unix seconds
  std::optional<std::int64_t> last_pushed_at;   // Unix seconds of the last successful transfer
  std::optional<std::string> last_error;        // of the last transfer, when it failed

  bool operator==(const SyncFile&) const = default;
};

struct SyncFolderCounts {
  std::int64_t files = 0;
  std::int64_t transferred = 0;  // sent, and no error since
  std::int64_t failed = 0;

  bool operator==(const SyncFolderCounts&) const = default;
};

// A path already registered fails with the unique-constraint error and stores nothing.
std::expected<SyncFolder, StoreError> add_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                      std::string_view path, std::int64_t created_at_ms);
std::expected<std::optional<SyncFolder>, StoreError> get_sync_folder(sqlite::Connection& connection,
                                                                     std::string_view id);
// Oldest first.
std::expected<std::vector<SyncFolder>, StoreError> list_sync_folders(sqlite::Connection& connection);
std::expected<void, StoreError> set_sync_folder_enabled(sqlite::Connection& connection, std::string_view id,
                                                        bool enabled);
// Its file rows go with it.
std::expected<void, StoreError> delete_sync_folder(sqlite::Connection& connection, std::string_view id);

// An unknown folder counts (0, 0, 0).
std::expected<SyncFolderCounts, StoreError> sync_folder_counts(sqlite::Connection& connection,
                                                               std::string_view folder_id);
// (relative path, error) of the files whose last transfer failed, by path, byte order.
std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> sync_folder_errors(
    sqlite::Connection& connection, std::string_view folder_id);
std::expected<std::optional<SyncFile>, StoreError> get_sync_file(sqlite::Connection& connection,
                                                                 std::string_view folder_id,
                                                                 std::string_view rel_path);

// A successful transfer: the file's state and time, its error cleared.
std::expected<void, StoreError> record_sync_success(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::int64_t now_s);
// A failed transfer: the file's state and the error; the last success time stays.
std::expected<void, StoreError> record_sync_failure(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::string_view error);

}  // namespace app::store
