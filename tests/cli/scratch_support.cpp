/*
 * Implements the scratch folder, the scoped environment changes and the small file helpers that
 * the tests share.
 */
#include "cli/scratch.h"

#include <fstream>
#include <stdexcept>

#include "base/file_read.h"

namespace tool::testing {

namespace {

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X's in place, hence a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrelon-tool-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Takes the error without throwing, as a destructor must not.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::initializer_list<Change> changes) {
  for (const auto& [name, value] : changes) {
    const char* old = std::getenv(name.c_str());
    // Copied at once, because the setenv that follows may invalidate the pointer from getenv.
    previous_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
    set_or_unset(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  // Backwards, so that a name changed twice ends with its first recorded value.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) set_or_unset(it->first, it->second);
}

// A failed read also yields "".
std::string read_file(const std::filesystem::path& path) { return base::read_file(path).value_or(""); }

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

}  // namespace tool::testing
