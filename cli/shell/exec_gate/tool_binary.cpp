#include "cli/shell/exec_gate/tool_binary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tool::shell {

namespace {

// A file the shell would run: an executable regular file.
std::optional<FileIdentity> executable(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

std::optional<FileIdentity> running_program() {
  static const std::optional<FileIdentity> self = [] { return executable("/proc/self/exe"); }();
  return self;
}

std::optional<FileIdentity> program_file(std::string_view word, const ProgramSearch& search) {
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string_view::npos) {
    if (!word.starts_with('/')) return std::nullopt;
    return executable(std::string(word));
  }
  // An empty entry, like ".", is the folder the command starts in.
  for (std::size_t from = 0; from <= search.path.size() && !search.path.empty();) {
    const std::size_t end = std::min(search.path.find(':', from), search.path.size());
    std::string folder(search.path.substr(from, end - from));
    if (!folder.starts_with('/')) {
      folder = search.working_dir.empty() ? folder : std::string(search.working_dir) + "/" + folder;
    }
    if (folder.empty()) folder = ".";
    if (auto found = executable(folder + "/" + std::string(word))) return found;
    from = end + 1;
  }
  return std::nullopt;
}

}  // namespace tool::shell
