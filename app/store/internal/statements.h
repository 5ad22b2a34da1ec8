// Small helpers the store's statement files share: prepare and bind in one step, and
// read every row of a query through one row reader.
#pragma once

#include <cstdint>
#include <expected>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/store_error.h"

namespace app::store::internal {

template <class... Values>
std::expected<sqlite::Statement, StoreError> prepare_bound(sqlite::Connection& connection, std::string_view sql,
                                                           const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
  return std::move(*statement);
}

template <class... Values>
std::expected<void, StoreError> run(sqlite::Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = prepare_bound(connection, sql, values...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

// As prepare_bound and run, on the connection's cached statement for `sql`.
template <class... Values>
std::expected<sqlite::Borrowed, StoreError> cached_bound(sqlite::Connection& connection, std::string_view sql,
                                                         const Values&... values) {
  auto statement = connection.cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = (*statement)->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
  return std::move(*statement);
}

template <class... Values>
std::expected<void, StoreError> run_cached(sqlite::Connection& connection, std::string_view sql,
                                           const Values&... values) {
  auto statement = cached_bound(connection, sql, values...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return (*statement)->run();
}

// Every row through `read_row(statement) -> std::expected<T, StoreError>`; the first
// failing row fails the whole query.
template <class ReadRow, class T = typename std::invoke_result_t<ReadRow&, const sqlite::Statement&>::value_type>
std::expected<std::vector<T>, StoreError> collect(sqlite::Statement& statement, ReadRow read_row) {
  std::vector<T> rows;
  while (true) {
    auto more = statement.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return rows;
    auto row = read_row(std::as_const(statement));
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

// The single integer of a one-row query such as SELECT COUNT(*).
inline std::expected<std::int64_t, StoreError> single_integer(sqlite::Statement& statement) {
  auto row = statement.step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "query answered no row"});
  return statement.column_int64(0);
}

}  // namespace app::store::internal
