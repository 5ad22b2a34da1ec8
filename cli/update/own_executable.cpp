#include "cli/update/own_executable.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tool::update {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> own_executable() {
  std::error_code error;
  const fs::path link = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("resolve own path: " + error.message());
  const fs::path resolved = fs::canonical(link, error);
  if (error) return std::unexpected("eval own path: " + error.message());
  return resolved;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::error_code reexec(const fs::path& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words{binary.native()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execve(binary.c_str(), argv.data(), environ);
  return {errno, std::generic_category()};
}

}  // namespace tool::update
