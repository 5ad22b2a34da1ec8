// What the store tests share: a scratch folder for database files and a plain
// connection for looking at a file from outside the store.
#pragma once

#include <filesystem>

#include "app/store/sqlite.h"

namespace test_support {

class StoreScratch {
 public:
  StoreScratch();
  ~StoreScratch();
  StoreScratch(const StoreScratch&) = delete;
  StoreScratch& operator=(const StoreScratch&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path db_path() const { return folder_ / "kestrelon.db"; }

 private:
  std::filesystem::path folder_;
};

// A read-write connection to an existing file, without the store's set-up.
app::store::sqlite::Connection inspect(const std::filesystem::path& path);

}  // namespace test_support
