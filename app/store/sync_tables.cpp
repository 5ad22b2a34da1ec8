#include "app/store/sync_tables.h"

#include "app/store/internal/statements.h"

namespace app::store {

namespace {

std::expected<SyncFolder, StoreError> read_folder(const sqlite::Statement& row) {
  auto id = row.column_text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = row.column_text(1);
  if (!path) return std::unexpected(std::move(path.error()));
  auto enabled = row.column_int64(2);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto created_at = row.column_int64(3);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  return SyncFolder{.id = std::move(*id), .path = std::move(*path), .enabled = *enabled != 0,
                    .created_at = *created_at};
}

std::expected<SyncFile, StoreError> read_file(const sqlite::Statement& row) {
  auto folder_id = row.column_text(0);
  if (!folder_id) return std::unexpected(std::move(folder_id.error()));
  auto rel_path = row.column_text(1);
  if (!rel_path) return std::unexpected(std::move(rel_path.error()));
  auto size = row.column_int64(2);
  if (!size) return std::unexpected(std::move(size.error()));
  auto mtime = row.column_int64(3);
  if (!mtime) return std::unexpected(std::move(mtime.error()));
  auto last_pushed_at = row.column_optional_int64(4);
  if (!last_pushed_at) return std::unexpected(std::move(last_pushed_at.error()));
  auto last_error = row.column_optional_text(5);
  if (!last_error) return std::unexpected(std::move(last_error.error()));
  return SyncFile{.folder_id = std::move(*folder_id),
                  .rel_path = std::move(*rel_path),
                  .size = *size,
                  .mtime = *mtime,
                  .last_pushed_at = *last_pushed_at,
                  .last_error = std::move(*last_error)};
}

// The row a lookup by key found, or none.
template <class ReadRow, class T = typename std::invoke_result_t<ReadRow&, const sqlite::Statement&>::value_type>
std::expected<std::optional<T>, StoreError> first_row(std::expected<sqlite::Statement, StoreError> statement,
                                                      ReadRow read_row) {
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto value = read_row(std::as_const(*statement));
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

std::expected<std::int64_t, StoreError> count(sqlite::Connection& connection, std::string_view sql,
                                              std::string_view folder_id) {
  auto statement = internal::prepare_bound(connection, sql, folder_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::single_integer(*statement);
}

}  // namespace

std::expected<SyncFolder, StoreError> add_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                      std::string_view path, std::int64_t created_at_ms) {
  if (auto inserted = internal::run(
          connection, "INSERT INTO sync_folder (id, path, enabled, created_at) VALUES (?1, ?2, 1, ?3)", id, path,
          created_at_ms);
      !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  return SyncFolder{.id = std::string(id), .path = std::string(path), .enabled = true, .created_at = created_at_ms};
}

std::expected<std::optional<SyncFolder>, StoreError> get_sync_folder(sqlite::Connection& connection,
                                                                     std::string_view id) {
  return first_row(
      internal::prepare_bound(connection, "SELECT id, path, enabled, created_at FROM sync_folder WHERE id = ?1", id),
      read_folder);
}

std::expected<std::vector<SyncFolder>, StoreError> list_sync_folders(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT id, path, enabled, created_at FROM sync_folder ORDER BY created_at ASC");
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(*statement, read_folder);
}

std::expected<void, StoreError> set_sync_folder_enabled(sqlite::Connection& connection, std::string_view id,
                                                        bool enabled) {
  return internal::run(connection, "UPDATE sync_folder SET enabled = ?2 WHERE id = ?1", id,
                       std::int64_t{enabled ? 1 : 0});
}

std::expected<void, StoreError> delete_sync_folder(sqlite::Connection& connection, std::string_view id) {
  return internal::run(connection, "DELETE FROM sync_folder WHERE id = ?1", id);
}

std::expected<SyncFolderCounts, StoreError> sync_folder_counts(sqlite::Connection& connection,
                                                               std::string_view folder_id) {
  auto files = count(connection, "SELECT COUNT(*) FROM sync_file WHERE folder_id = ?1", folder_id);
  if (!files) return std::unexpected(std::move(files.error()));
  auto transferred = count(connection,
                           "SELECT COUNT(*) FROM sync_file WHERE folder_id = ?1 AND last_pushed_at IS NOT NULL "
                           "AND last_error IS NULL",
                           folder_id);
  if (!transferred) return std::unexpected(std::move(transferred.error()));
  auto failed =
      count(connection, "SELECT COUNT(*) FROM sync_file WHERE folder_id = ?1 AND last_error IS NOT NULL", folder_id);
  if (!failed) return std::unexpected(std::move(failed.error()));
  return SyncFolderCounts{*files, *transferred, *failed};
}

std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> sync_folder_errors(
    sqlite::Connection& connection, std::string_view folder_id) {
  auto statement = internal::prepare_bound(
      connection,
      "SELECT rel_path, last_error FROM sync_file WHERE folder_id = ?1 AND last_error IS NOT NULL ORDER BY rel_path",
      folder_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(
      *statement, [](const sqlite::Statement& row) -> std::expected<std::pair<std::string, std::string>, StoreError> {
        auto rel_path = row.column_text(0);
        if (!rel_path) return std::unexpected(std::move(rel_path.error()));
        auto error = row.column_text(1);
        if (!error) return std::unexpected(std::move(error.error()));
        return std::pair{std::move(*rel_path), std::move(*error)};
      });
}

std::expected<std::optional<SyncFile>, StoreError> get_sync_file(sqlite::Connection& connection,
                                                                 std::string_view folder_id,
                                                                 std::string_view rel_path) {
  return first_row(internal::prepare_bound(connection,
                                           "SELECT folder_id, rel_path, size, mtime, last_pushed_at, last_error "
                                           "FROM sync_file WHERE folder_id = ?1 AND rel_path = ?2",
                                           folder_id, rel_path),
                   read_file);
}

std::expected<void, StoreError> record_sync_success(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::int64_t now_s) {
  return internal::run(connection,
                       "INSERT INTO sync_file (folder_id, rel_path, size, mtime, last_pushed_at, last_error) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, NULL) ON CONFLICT(folder_id, rel_path) DO UPDATE SET "
                       "size = ?3, mtime = ?4, last_pushed_at = ?5, last_error = NULL",
                       folder_id, rel_path, size, mtime_s, now_s);
}

std::expected<void, StoreError> record_sync_failure(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::string_view error) {
  return internal::run(connection,
                       "INSERT INTO sync_file (folder_id, rel_path, size, mtime, last_error) "
                       "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(folder_id, rel_path) DO UPDATE SET "
                       "size = ?3, mtime = ?4, last_error = ?5",
                       folder_id, rel_path, size, mtime_s, error);
}

}  // namespace app::store
