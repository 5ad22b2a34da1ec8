// A temporary folder removed with everything in it, and an environment variable set (or
// unset) for one scope. For the settings, paths, command and start-up tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to `relative` (folders made as needed) and answers its path.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text, bool executable = false) const;

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

std::string read_text(const std::filesystem::path& file);

}  // namespace test_support
