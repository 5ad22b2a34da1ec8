/*
 * Finds the running program's file and replaces the process image with a given binary.
 */
#include "cli/update/own_executable.h"

#include <unistd.h>

#include <cerrno>

#include "cli/runtime/daemon.h"

extern char** environ;

namespace tool::update {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> own_executable() {
  auto found = runtime::own_executable();
  if (!found) return std::unexpected("resolve own path: " + found.error().message);
  std::error_code error;
  fs::path resolved = fs::canonical(*found, error);
  if (error) return std::unexpected("eval own path: " + error.message());
  return resolved;
}

std::error_code reexec(const fs::path& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words{binary.native()};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, which must stay unchanged until execve.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execve(binary.c_str(), argv.data(), environ);
  // Reached only when execve failed, and errno is read before another call can change it.
  return {errno, std::generic_category()};
}

}  // namespace tool::update
