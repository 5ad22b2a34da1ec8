#include "app/store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::store {
namespace {

// The store's lock is the only serialisation, so SQLite's own mutex stays off.
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int busy_timeout_ms = 5000;
constexpr mode_t owner_only = 0600;

StoreError file_error(std::string_view what, const std::filesystem::path& path, int error_number) {
  return {StoreError::Kind::file, error_number,
          fmt::format("{} {}: {}", what, path.native(), std::strerror(error_number))};
}

// Creates a missing database file owner-only before SQLite sees it, so it never exists
// with wider rights. SQLite gives its -wal and -shm files the database file's mode.
std::expected<void, StoreError> create_owner_only(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(file_error("create database file", path, errno));
  }
  ::close(fd);
  return {};
}

// Sets exactly 0600 on the file (and journal files) left with other rights by an earlier
// run or by the umask; one that cannot be changed is logged and used as it is (the data
// is the user's, refusing it would lose access to it).
void set_owner_only(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if ((info.st_mode & 07777) == owner_only) continue;
    if (::chmod(file.c_str(), owner_only) != 0) {
      base::log::warn(log_targets::kStore, "cannot narrow database file mode",
                      {{"action", "open_store"}, {"outcome", "mode_kept"}, {"path", file.native()},
                       {"error", std::strerror(errno)}});
    }
  }
}

std::expected<sqlite::Connection, StoreError> connect(const std::filesystem::path& given) {
  if (given.native().find('\0') != std::string::npos) {
    return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "database path holds a NUL byte"});
  }
  // Absolute, so URI file names (allowed below) can never take a plain path for a "file:" URI.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(given, ec);
  if (ec) return std::unexpected(file_error("resolve database path", given, ec.value()));

  if (auto created = create_owner_only(path); !created) return std::unexpected(std::move(created.error()));
  set_owner_only(path);

  auto connection = sqlite::Connection::open(path.native(), open_flags);
  if (!connection) return connection;
  if (auto on = connection->set_extended_result_codes(true); !on) return std::unexpected(std::move(on.error()));
  if (auto on = connection->set_busy_timeout_ms(busy_timeout_ms); !on) return std::unexpected(std::move(on.error()));
  if (auto on = connection->execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !on) {
    return std::unexpected(std::move(on.error()));
  }
  return connection;
}

}  // namespace

std::expected<std::shared_ptr<Store>, StoreError> Store::open(const std::filesystem::path& path) {
  return open(path, known_migrations());
}

std::expected<std::shared_ptr<Store>, StoreError> Store::open(const std::filesystem::path& path,
                                                              std::span<const Migration> migrations) {
  auto connection = connect(path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  if (auto applied = apply(*connection, migrations); !applied) return std::unexpected(std::move(applied.error()));
  return std::make_shared<Store>(Key{}, std::move(*connection));
}

std::expected<Store::Guard, StoreError> Store::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(StoreError::poisoned_lock());
  return Guard(*this, std::move(lock));
}

Store::Guard::Guard(Store& store, std::unique_lock<std::mutex> lock)
    : store_(&store), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

Store::Guard::~Guard() {
  // More exceptions in flight than when the lock was taken: its holder is unwinding.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) store_->poisoned_ = true;
}

}  // namespace app::store
