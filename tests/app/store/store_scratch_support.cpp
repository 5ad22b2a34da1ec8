/*
 * Makes a uniquely named folder under the system's temporary directory, deletes it with its
 * contents on destruction, and opens plain connections to existing database files.
 */
#include "app/store/store_scratch.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

StoreScratch::StoreScratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrelon-store-XXXXXX").native();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
  // folder_ is set from it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
}

StoreScratch::~StoreScratch() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

app::store::sqlite::Connection inspect(const std::filesystem::path& path) {
  // Without the create flag a wrong path fails instead of yielding a new, empty database.
  auto connection = app::store::sqlite::Connection::open(path.native(), SQLITE_OPEN_READWRITE);
  if (!connection) throw std::runtime_error("inspect " + path.native() + ": " + connection.error().message);
  return std::move(*connection);
}

}  // namespace test_support
