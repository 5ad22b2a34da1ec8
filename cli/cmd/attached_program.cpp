/*
 * Starts another program on the tool's own terminal streams and waits for it to end, turning a
 * failed start, a failed wait, a signal or a non-zero exit status into one error text.
 */
#include "cli/cmd/attached_program.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace tool::cmd {

std::expected<void, std::string> run_attached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
    return std::unexpected(fmt::format("{}: {}", program, std::strerror(error)));
  }
  int status = 0;
  // A signal can interrupt waitpid while the child still runs, so EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("{}: wait: {}", program, std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) return std::unexpected(fmt::format("{}: signal: {}", program, ::strsignal(WTERMSIG(status))));
  return std::unexpected(fmt::format("{}: exit status {}", program, WEXITSTATUS(status)));
}

}  // namespace tool::cmd
