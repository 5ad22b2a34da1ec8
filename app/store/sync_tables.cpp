/*
 * Reads and writes the `sync_folder` and `sync_file` tables, turning rows into `SyncFolder` and
 * `SyncFile` values. The functions work on the connection they are given and open no transaction,
 * so a caller that needs several of them to take effect together must wrap them in one. Queries
 * for whole rows share `read_folder` and `read_file`, which read by position and so depend on the
 * column order of each SELECT. Statements run once per file or per progress record go through the
 * connection's cache, the others are prepared for each call. Errors are passed up as they come.
 */
#include "app/store/sync_tables.h"

#include "app/store/internal/statements.h"

namespace app::store {

namespace {

// Columns must arrive as id, path, enabled, created_at, owner, the order used by both
// `get_sync_folder` and `list_sync_folders`. Only `owner` may be NULL; a NULL in another column
// fails the read.
std::expected<SyncFolder, StoreError> read_folder(const sqlite::Statement& row) {
  auto id = row.column_text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = row.column_text(1);
  if (!path) return std::unexpected(std::move(path.error()));
  auto enabled = row.column_int64(2);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto created_at = row.column_int64(3);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  auto owner = row.column_optional_text(4);
  if (!owner) return std::unexpected(std::move(owner.error()));
  // SQLite has no boolean storage class, so `enabled` is an integer, and any value but 0 counts as
  // on.
  return SyncFolder{.id = std::move(*id), .path = std::move(*path), .enabled = *enabled != 0,
                    .created_at = *created_at, .owner = std::move(*owner)};
}

// Both SELECTs that feed this list the same twelve columns in the same order; a column added to
// one must be added to the other and here at the matching position. Swapping two columns of the
// same type would raise no error and would fill the wrong fields.
std::expected<SyncFile, StoreError> read_file(const sqlite::Statement& row) {
  SyncFile file;
  auto text = [&row](int column, std::string& into) -> std::expected<void, StoreError> {
    auto value = row.column_text(column);
    if (!value) return std::unexpected(std::move(value.error()));
    into = std::move(*value);
    return {};
  };
  auto integer = [&row](int column, std::int64_t& into) -> std::expected<void, StoreError> {
    auto value = row.column_int64(column);
    if (!value) return std::unexpected(std::move(value.error()));
    into = *value;
    return {};
  };
  auto optional_integer = [&row](int column, std::optional<std::int64_t>& into) -> std::expected<void, StoreError> {
    auto value = row.column_optional_int64(column);
    if (!value) return std::unexpected(std::move(value.error()));
    into = *value;
    return {};
  };
  auto optional_text = [&row](int column, std::optional<std::string>& into) -> std::expected<void, StoreError> {
    auto value = row.column_optional_text(column);
    if (!value) return std::unexpected(std::move(value.error()));
    into = std::move(*value);
    return {};
  };
  // The braced list is evaluated in full, left to right, before the loop starts, so all twelve
  // reads take place even if an early one fails. The loop then reports the first failure, and the
  // partly filled `file` is dropped.
  for (auto read : {text(0, file.folder_id), text(1, file.rel_path), integer(2, file.size), integer(3, file.mtime),
                    optional_integer(4, file.last_pushed_at), optional_text(5, file.last_error),
                    optional_integer(6, file.mtime_ns), optional_integer(7, file.remote_size),
                    optional_integer(8, file.remote_mtime), optional_text(9, file.conflict),
                    optional_text(10, file.pushed_sha256), optional_text(11, file.synced_sha256)}) {
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return file;
}

// The row a lookup by key found, or none.
template <class ReadRow, class T = typename std::invoke_result_t<ReadRow&, const sqlite::Statement&>::value_type>
std::expected<std::optional<T>, StoreError> first_row(std::expected<sqlite::Statement, StoreError> statement,
                                                      ReadRow read_row) {
  // Taking the result of the preparation as it is lets callers nest the calls; a failure to
  // prepare comes out here unchanged.
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row is a normal answer, kept apart from an error: the outer `expected` holds an empty
  // optional.
  if (!*row) return std::nullopt;
  // The reader must return values that own their data, because `statement` is finalised when this
  // function returns. Only the first row is read, which suits a lookup by key.
  auto value = read_row(std::as_const(*statement));
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

}  // namespace

// The new row always starts enabled and owned. An INSERT refused by a table constraint is returned
// as an error, and no existing row is replaced.
std::expected<SyncFolder, StoreError> add_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                      std::string_view path, std::int64_t created_at_ms,
                                                      std::string_view owner) {
  if (auto inserted = internal::run(
          connection, "INSERT INTO sync_folder (id, path, enabled, created_at, owner) VALUES (?1, ?2, 1, ?3, ?4)", id,
          path, created_at_ms, owner);
      !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  // Built from the arguments rather than read back, so `.enabled = true` has to agree with the
  // literal 1 in the INSERT above.
  return SyncFolder{.id = std::string(id), .path = std::string(path), .enabled = true, .created_at = created_at_ms,
                    .owner = std::string(owner)};
}

std::expected<std::optional<SyncFolder>, StoreError> get_sync_folder(sqlite::Connection& connection,
                                                                     std::string_view id) {
  return first_row(
      internal::prepare_bound(connection, "SELECT id, path, enabled, created_at, owner FROM sync_folder WHERE id = ?1", id),
      read_folder);
}

// Oldest first; folders with an equal `created_at` come in no fixed order.
std::expected<std::vector<SyncFolder>, StoreError> list_sync_folders(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT id, path, enabled, created_at, owner FROM sync_folder ORDER BY created_at ASC");
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(*statement, read_folder);
}

// An id without a row changes nothing, and SQLite does not treat that as an error. The flag is
// stored as 1 or 0, which `read_folder` turns back into a bool.
std::expected<void, StoreError> set_sync_folder_enabled(sqlite::Connection& connection, std::string_view id,
                                                        bool enabled) {
  return internal::run(connection, "UPDATE sync_folder SET enabled = ?2 WHERE id = ?1", id,
                       std::int64_t{enabled ? 1 : 0});
}

// The `owner IS NULL` test and the write are one statement, so the first claim wins and a later
// one leaves the owner as it is. A lost claim is not an SQL error: a caller that must know the
// owner has to read the folder back.
std::expected<void, StoreError> claim_sync_folder(sqlite::Connection& connection, std::string_view id,
                                                  std::string_view owner) {
  return internal::run(connection, "UPDATE sync_folder SET owner = ?2 WHERE id = ?1 AND owner IS NULL", id, owner);
}

std::expected<void, StoreError> delete_sync_folder(sqlite::Connection& connection, std::string_view id) {
  return internal::run(connection, "DELETE FROM sync_folder WHERE id = ?1", id);
}

// A file is transferred if it has a `last_pushed_at` and neither error nor conflict, and failed if
// it has either one. No file is both, but one can be neither: a clean pushed file, a pushed file
// with an error and a clean file never pushed give files 3, transferred 1, failed 1.
std::expected<SyncFolderCounts, StoreError> sync_folder_counts(sqlite::Connection& connection,
                                                               std::string_view folder_id) {
  // One pass over the folder's rows: this runs for every progress record of a pass.
  auto statement = internal::cached_bound(
      connection,
      "SELECT COUNT(*), "
      "COALESCE(SUM(last_pushed_at IS NOT NULL AND last_error IS NULL AND conflict IS NULL), 0), "
      "COALESCE(SUM(last_error IS NOT NULL OR conflict IS NOT NULL), 0) FROM sync_file WHERE folder_id = ?1",
      folder_id);
  // SUM over no rows is NULL, which the strict `column_int64` below would refuse; the COALESCE
  // calls turn it into 0, so a folder without files answers 0, 0, 0.
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // An aggregate without GROUP BY gives one row even for an empty table, so a missing row is
  // reported as an error and not as zero counts.
  if (!*row) return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "query answered no row"});
  SyncFolderCounts counts;
  // Pairs each column number with the field it fills, in the order of the SELECT.
  for (auto [column, into] : {std::pair{0, &counts.files}, {1, &counts.transferred}, {2, &counts.failed}}) {
    auto value = (*statement)->column_int64(column);
    if (!value) return std::unexpected(std::move(value.error()));
    *into = *value;
  }
  return counts;
}

// Picks rows by the same condition as the failed count in `sync_folder_counts`, so on unchanged
// data the list is as long as that count. When a file has both texts, COALESCE shows `last_error`
// and leaves the conflict out.
std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> sync_folder_errors(
    sqlite::Connection& connection, std::string_view folder_id) {
  auto statement = internal::prepare_bound(
      connection,
      "SELECT rel_path, COALESCE(last_error, conflict) FROM sync_file "
      "WHERE folder_id = ?1 AND (last_error IS NOT NULL OR conflict IS NOT NULL) ORDER BY rel_path",
      folder_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(
      *statement, [](const sqlite::Statement& row) -> std::expected<std::pair<std::string, std::string>, StoreError> {
        auto rel_path = row.column_text(0);
        if (!rel_path) return std::unexpected(std::move(rel_path.error()));
        // The WHERE clause lets through only rows where at least one of the two texts is set, so
        // the COALESCE is not NULL and the non-optional read fits.
        auto error = row.column_text(1);
        if (!error) return std::unexpected(std::move(error.error()));
        return std::pair{std::move(*rel_path), std::move(*error)};
      });
}

std::expected<std::optional<SyncFile>, StoreError> get_sync_file(sqlite::Connection& connection,
                                                                 std::string_view folder_id,
                                                                 std::string_view rel_path) {
  // Once per file of every pass: kept prepared.
  auto statement = internal::cached_bound(connection,
                                          "SELECT folder_id, rel_path, size, mtime, last_pushed_at, last_error, "
                                          "mtime_ns, remote_size, remote_mtime, conflict, pushed_sha256, synced_sha256 "
                                          "FROM sync_file WHERE folder_id = ?1 AND rel_path = ?2",
                                          folder_id, rel_path);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // Leaving here, or at any return below, ends the loan and resets the cached statement, so it is
  // ready for the next file.
  if (!*row) return std::nullopt;
  // The first `*` opens the `expected`, the second the loan. The texts are copied into `file`
  // before the loan ends, since the reset would make SQLite's own buffers invalid.
  auto file = read_file(**statement);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(*file);
}

// Pages by key instead of by offset: the caller passes the last `rel_path` of one page as `after`
// for the next. With paths a, b, c and a limit of 2, `after` = "a" gives b and c, and `after` =
// "c" gives an empty page. Rows added or deleted between pages therefore cannot make others be
// skipped or repeated. SQLite reads a negative limit as no limit.
std::expected<std::vector<SyncFile>, StoreError> sync_files_after(sqlite::Connection& connection,
                                                                  std::string_view folder_id, std::string_view after,
                                                                  std::int64_t limit) {
  // The primary key's index holds the rows in this order: each page is one seek and a
  // walk along it.
  auto statement = internal::cached_bound(connection,
                                          "SELECT folder_id, rel_path, size, mtime, last_pushed_at, last_error, "
                                          "mtime_ns, remote_size, remote_mtime, conflict, pushed_sha256, synced_sha256 "
                                          "FROM sync_file WHERE folder_id = ?1 AND rel_path > ?2 "
                                          "ORDER BY rel_path LIMIT ?3",
                                          folder_id, after, limit);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(**statement, read_file);
}

// Writes the whole row whether or not it existed, so an empty `conflict` or `error` clears what an
// earlier pass left. `last_pushed_at` is set even when one of them is given; `sync_folder_counts`
// then still counts the file as failed, because it tests those two columns as well.
std::expected<void, StoreError> record_synced_state(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, const SyncedState& state,
                                                    std::int64_t now_s, const std::optional<std::string>& conflict,
                                                    const std::optional<std::string>& error) {
  // The values follow the numbering ?1 to ?12, which is neither the order of this function's
  // parameters nor that of the SELECTs above: `error` is ?9 and `conflict` is ?10. Both have the
  // same type, so the compiler would not notice a swap.
  return internal::run_cached(
      connection,
      "INSERT INTO sync_file (folder_id, rel_path, size, mtime, mtime_ns, remote_size, remote_mtime, last_pushed_at, "
      "last_error, conflict, pushed_sha256, synced_sha256) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
      "ON CONFLICT(folder_id, rel_path) DO UPDATE SET size = ?3, mtime = ?4, mtime_ns = ?5, remote_size = ?6, "
      "remote_mtime = ?7, last_pushed_at = ?8, last_error = ?9, conflict = ?10, pushed_sha256 = ?11, "
      "synced_sha256 = ?12",
      folder_id, rel_path, state.size, state.mtime_s, state.mtime_ns, state.remote_size, state.remote_mtime, now_s,
      error, conflict, state.pushed_sha256, state.synced_sha256);
}

// `size` and `mtime_s` are used only when the file has no row yet. An existing row keeps its
// recorded state and gets just the new error: a row with size 10 that fails at size 12 still says
// 10, so the failed attempt does not pass for a synced one. A conflict already recorded stays too.
std::expected<void, StoreError> record_sync_failure(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t size,
                                                    std::int64_t mtime_s, std::string_view error) {
  return internal::run_cached(connection,
                              "INSERT INTO sync_file (folder_id, rel_path, size, mtime, last_error) "
                              "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(folder_id, rel_path) DO UPDATE SET "
                              "last_error = ?5",
                              folder_id, rel_path, size, mtime_s, error);
}

// Changes this one column and creates no row, so a file not yet recorded stays unrecorded. Errors,
// conflict and hashes are left as they are.
std::expected<void, StoreError> record_remote_mtime(sqlite::Connection& connection, std::string_view folder_id,
                                                    std::string_view rel_path, std::int64_t remote_mtime) {
  return internal::run_cached(connection,
                              "UPDATE sync_file SET remote_mtime = ?3 WHERE folder_id = ?1 AND rel_path = ?2",
                              folder_id, rel_path, remote_mtime);
}

// Goes further than `record_remote_mtime` by also dropping `pushed_sha256` and the last error.
// `conflict` is not touched, so a file that has one still counts as failed afterwards.
std::expected<void, StoreError> record_push_confirmed(sqlite::Connection& connection, std::string_view folder_id,
                                                      std::string_view rel_path, std::int64_t remote_mtime) {
  return internal::run_cached(connection,
                              "UPDATE sync_file SET remote_mtime = ?3, pushed_sha256 = NULL, last_error = NULL "
                              "WHERE folder_id = ?1 AND rel_path = ?2",
                              folder_id, rel_path, remote_mtime);
}

// Clears both columns because either one alone makes the file count as failed. `last_pushed_at`
// stays, so a file that has one counts as transferred again, and one without it falls in neither
// count.
std::expected<void, StoreError> clear_sync_error(sqlite::Connection& connection, std::string_view folder_id,
                                                 std::string_view rel_path) {
  return internal::run(connection,
                       "UPDATE sync_file SET last_error = NULL, conflict = NULL WHERE folder_id = ?1 AND rel_path = ?2",
                       folder_id, rel_path);
}

// Finds the paths that contain a backslash, which is `char(92)`. `instr` gives the position
// counted from 1, or 0 if there is none, so a backslash as second character gives 2 and the row is
// kept.
std::expected<std::vector<std::string>, StoreError> refused_sync_paths(sqlite::Connection& connection,
                                                                       std::string_view folder_id) {
  auto statement = internal::prepare_bound(
      connection, "SELECT rel_path FROM sync_file WHERE folder_id = ?1 AND instr(rel_path, char(92)) > 0 ORDER BY rel_path",
      folder_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(*statement, [](const sqlite::Statement& row) { return row.column_text(0); });
}

// The error and conflict go with the row, so the file also leaves the folder's counts, and
// `get_sync_file` then answers none for it.
std::expected<void, StoreError> delete_sync_file(sqlite::Connection& connection, std::string_view folder_id,
                                                 std::string_view rel_path) {
  return internal::run(connection, "DELETE FROM sync_file WHERE folder_id = ?1 AND rel_path = ?2", folder_id, rel_path);
}

}  // namespace app::store
