/*
 * Checks the store as a whole on real files: the settings its connection runs with, the
 * permissions of its files, how it turns down bad files and paths, and when its lock becomes
 * poisoned. Every test works in a scratch folder of its own. File contents and modes are read
 * straight from the file system, so those checks do not rely on what the store reports about
 * itself.
 */
#include "app/store/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/store/store_scratch.h"

namespace app::store {
namespace {

using ::testing::HasSubstr;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the permission bits and drops the file type, so a regular file with mode 0100600 compares
// equal to 0600. A missing file throws.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path.native());
  return info.st_mode & 07777;
}

// The umask belongs to the whole process, so it is put back by a destructor, which also runs when
// an ASSERT leaves the test early. Copying is deleted because a copy would restore it a second
// time.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

TEST(StoreOpen, ConnectionSettingsAreInForce) {
  test_support::StoreScratch scratch;
  auto store = Store::open(scratch.db_path()).value();
  // The guard has to outlive the connection reference and the statements below; being declared
  // first, it is destroyed after them.
  auto guard = store->lock().value();
  auto& connection = guard.connection();

  auto journal = connection.prepare("PRAGMA journal_mode").value();
  ASSERT_TRUE(journal.step().value());
  EXPECT_EQ(journal.column_text(0).value(), "wal");
  // SQLite keeps these two settings per connection and not in the file, so they have to be read
  // through the store's own connection.
  for (const auto& [pragma, expected] : {std::pair{"PRAGMA foreign_keys", 1}, std::pair{"PRAGMA busy_timeout", 5000}}) {
    auto statement = connection.prepare(pragma).value();
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_int64(0).value(), expected) << pragma;
  }
}

TEST(StoreOpen, FilesAreOwnerOnlyWhateverTheUmask) {
  // The last mask takes away the owner's write bit as well: a file created with 0600 under 0277
  // ends up as 0400, so passing a mode at creation is not enough to reach 0600.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    test_support::StoreScratch scratch;
    // Comes after the scratch folder on purpose: under the 0277 mask a new folder would lack the
    // owner's write permission and nothing could be created in it.
    const UmaskScope umask(mask);
    auto store = Store::open(scratch.db_path());
    ASSERT_TRUE(store) << store.error().message;
    // The store is still open here, which keeps the -wal and -shm files in place to be checked.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      auto file = scratch.db_path();
      file += suffix;
      EXPECT_EQ(mode_of(file), 0600u) << file;
    }
  }
}

TEST(StoreOpen, ExistingFileWithWiderRightsIsNarrowed) {
  test_support::StoreScratch scratch;
  // The returned store is dropped at once, so the second open meets an existing, closed file.
  Store::open(scratch.db_path()).value();
  std::filesystem::permissions(scratch.db_path(), std::filesystem::perms(0644));
  ASSERT_TRUE(Store::open(scratch.db_path()));
  EXPECT_EQ(mode_of(scratch.db_path()), 0600u);
}

TEST(StoreOpen, BadFileOrPathFailsWithAnErrorAndLosesNothing) {
  test_support::StoreScratch scratch;
  const std::string garbage(8192, 'Z');
  {
    // The temporary stream is flushed and closed at the end of this statement, before the store
    // opens the file.
    std::ofstream(scratch.db_path(), std::ios::binary) << garbage;
  }
  const auto corrupt = Store::open(scratch.db_path());
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), (StoreError{StoreError::Kind::sqlite, SQLITE_NOTADB, "file is not a database"}));
  // Comparing every byte shows that the failed open neither replaced nor truncated the file.
  EXPECT_EQ(read_bytes(scratch.db_path()), garbage);

  const auto missing_folder = Store::open(scratch.folder() / "missing" / "kestrelon.db");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().kind, StoreError::Kind::file);
  EXPECT_EQ(missing_folder.error().code, ENOENT);
  EXPECT_THAT(missing_folder.error().message, HasSubstr("missing/kestrelon.db"));

  const auto folder_in_the_way = Store::open(scratch.folder());
  ASSERT_FALSE(folder_in_the_way);
  EXPECT_EQ(folder_in_the_way.error().kind, StoreError::Kind::sqlite);

  // The name is 9 letters, a zero byte and ".db", 13 in all. Cut at the zero byte it would be
  // "kestrelon", so the check below makes sure no file of that shortened name was created.
  const auto with_nul = Store::open(scratch.folder() / std::string("kestrelon\0.db", 13));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().kind, StoreError::Kind::invalid);
  EXPECT_FALSE(std::filesystem::exists(scratch.folder() / "kestrelon"));
}

TEST(StoreLock, HolderEndingByAnExceptionPoisonsIt) {
  struct Case {
    const char* name;
    std::function<void(Store&)> holder;
    bool poisons;
  };
  // Takes the lock when an exception is already in flight, so an exception merely being active at
  // release must not count as the holder's failure.
  struct LocksWhileUnwinding {
    Store& store;
    ~LocksWhileUnwinding() { (void)store.lock(); }
  };
  // The lock is poisoned when an exception leaves the scope that holds it. An error returned as a
  // value, or an exception caught while the guard is still held, leaves it usable.
  const Case cases[] = {
      {"released normally", [](Store& s) { (void)s.lock().value(); }, false},
      {"store error returned",
       [](Store& s) {
         (void)s.with_connection([](sqlite::Connection& c) { return c.execute("SELECT * FROM nowhere"); });
       },
       false},
      {"exception caught inside the holder",
       [](Store& s) {
         auto guard = s.lock().value();
         try {
           throw std::runtime_error("handled");
         } catch (const std::runtime_error&) {
         }
       },
       false},
      {"lock taken and released while an unrelated exception unwinds",
       [](Store& s) {
         try {
           LocksWhileUnwinding locker{s};
           throw std::runtime_error("elsewhere");
         } catch (const std::runtime_error&) {
         }
       },
       false},
      {"exception escapes a held guard",
       [](Store& s) {
         try {
           auto guard = s.lock().value();
           throw std::runtime_error("boom");
         } catch (const std::runtime_error&) {
         }
       },
       true},
      {"exception escapes with_connection",
       [](Store& s) {
         try {
           (void)s.with_connection([](sqlite::Connection&) -> std::expected<void, StoreError> {
             throw std::runtime_error("boom");
           });
         } catch (const std::runtime_error&) {
         }
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::StoreScratch scratch;
    // Poisoning stays with a store, so each case opens a new one.
    auto store = Store::open(scratch.db_path()).value();
    c.holder(*store);
    for (int attempt = 0; attempt < 2; ++attempt) {  // poisoning lasts
      // The guard is released at the end of each pass; otherwise the second attempt would meet a
      // lock this test still holds.
      const auto guard = store->lock();
      ASSERT_EQ(guard.has_value(), !c.poisons);
      if (guard) continue;
      EXPECT_EQ(guard.error().kind, StoreError::Kind::poisoned);
      EXPECT_EQ(guard.error().message, "poisoned lock: another task failed inside");
    }
    // The helper has to refuse a poisoned lock just as lock() does.
    const auto through_helper =
        store->with_connection([](sqlite::Connection& connection) { return connection.execute("SELECT 1"); });
    EXPECT_EQ(through_helper.has_value(), !c.poisons);
  }
}

}  // namespace
}  // namespace app::store
