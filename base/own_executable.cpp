/*
 * Finds a process's program file by reading its /proc exe link, then removes the kernel's deletion
 * mark unless it belongs to the file name. Both public functions only choose the link.
 */
#include "base/own_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace base {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::expected<std::filesystem::path, std::error_code> program_behind(const std::string& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer may
    // be truncated: it is doubled, 256 to 512 and so on, and read again.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (!target.ends_with(kDeletedSuffix)) return std::filesystem::path(std::move(target));
  // The name is the file's own when it is the running image itself.
  struct stat image {};
  struct stat named {};
  // stat on the link reaches the running image even after its file is removed. If either stat
  // fails, the suffix is taken as the kernel's.
  const bool own_name = ::stat(link.c_str(), &image) == 0 && ::stat(target.c_str(), &named) == 0 &&
                        image.st_dev == named.st_dev && image.st_ino == named.st_ino;
  if (!own_name) target.resize(target.size() - kDeletedSuffix.size());
  return std::filesystem::path(std::move(target));
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> executable_of(pid_t pid) {
  return program_behind("/proc/" + std::to_string(pid) + "/exe");
}

std::expected<std::filesystem::path, std::error_code> own_executable() { return program_behind("/proc/self/exe"); }

}  // namespace base
