// The application's local database: one SQLite connection for the process's lifetime,
// reachable only through one lock. Every reader and writer takes the lock for the
// duration of its statements; nothing else serialises access (SQLite's own per-connection
// mutex is off). A holder that ends by an exception poisons the lock: from then on every
// `lock()` fails, since the database may have been left between two statements that
// belong together.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>

#include "app/store/migrations.h"
#include "app/store/sqlite.h"
#include "app/store/store_error.h"

namespace app::store {

// What store functions answer: std::expected<T, StoreError>.
template <class T>
inline constexpr bool is_store_result = false;
template <class T>
inline constexpr bool is_store_result<std::expected<T, StoreError>> = true;

class Store {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Exclusive use of the connection while it lives.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

    sqlite::Connection& connection() const { return store_->connection_; }

   private:
    friend class Store;
    Guard(Store& store, std::unique_lock<std::mutex> lock);

    Store* store_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Opens (creating when missing) the database file at `path` with the file mode 0600,
  // sets the connection up (extended result codes, 5 s busy timeout, write-ahead journal,
  // foreign keys) and brings the schema up to date. Any failure closes the connection;
  // no half-opened store is returned.
  static std::expected<std::shared_ptr<Store>, StoreError> open(const std::filesystem::path& path);
  // As `open`, with another migration table (the seam tests use to fail a migration).
  static std::expected<std::shared_ptr<Store>, StoreError> open(const std::filesystem::path& path,
                                                                std::span<const Migration> migrations);

  Store(Key, sqlite::Connection connection) : connection_(std::move(connection)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Blocks until the lock is free; fails with the poisoned-lock error once poisoned.
  std::expected<Guard, StoreError> lock();

  // Runs `fn(connection)` under the lock and answers its result, or the lock's error.
  template <class Fn>
    requires std::invocable<Fn, sqlite::Connection&> &&
             is_store_result<std::invoke_result_t<Fn, sqlite::Connection&>>
  std::invoke_result_t<Fn, sqlite::Connection&> with_connection(Fn&& fn) {
    auto guard = lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    return std::invoke(std::forward<Fn>(fn), guard->connection());
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  sqlite::Connection connection_;
};

}  // namespace app::store
