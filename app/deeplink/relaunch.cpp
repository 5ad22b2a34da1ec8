#include "app/deeplink/relaunch.h"
#include "base/file_read.h"
#include "base/own_executable.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

extern char** environ;

namespace app::deeplink {
namespace {

// The script gets the pid to wait for, then the program and its arguments, as arguments:
// nothing of them is ever parsed by the shell.
constexpr const char* kWaiter = "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done; exec \"$@\"";

std::vector<std::string> own_arguments() {
  const std::string raw = base::read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return args;
}

}  // namespace

std::expected<void, std::string> schedule_relaunch() {
  const auto executable = base::own_executable();
  if (!executable) return std::unexpected("own executable: " + executable.error().message());
  const std::vector<std::string> args = own_arguments();

  std::vector<std::string> words{"/bin/sh", "-c", kWaiter, "sh", std::to_string(::getpid()), executable->native()};
  // Links the program was started with are not handed to the new start again.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].starts_with("kestrelon://")) words.push_back(args[i]);
  }
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (int failed = ::posix_spawnattr_init(&attributes); failed != 0) return std::unexpected(std::strerror(failed));
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int failed = ::posix_spawn(&child, "/bin/sh", nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected(std::string("start the relaunch waiter: ") + std::strerror(failed));
  return {};
}

}  // namespace app::deeplink
