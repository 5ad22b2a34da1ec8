// The one error of the local database: what failed, a code where the source has one,
// and the text callers show (a command's error detail is `message` as it stands).
#pragma once

#include <string>

namespace app::store {

struct StoreError {
  enum class Kind {
    sqlite,        // SQLite refused; `code` is its extended result code, `message` its text
    file,          // preparing the database file failed; `code` is the errno value
    poisoned,      // an earlier holder of the store's lock ended by an exception
    newer_schema,  // the file was migrated by a newer program than this one
    invalid,       // a bad argument, or a column holding another type than the reader expects
  };

  Kind kind = Kind::sqlite;
  int code = 0;
  std::string message;

  static StoreError poisoned_lock() {
    return {Kind::poisoned, 0, "poisoned lock: another task failed inside"};
  }

  bool operator==(const StoreError&) const = default;
};

}  // namespace app::store
