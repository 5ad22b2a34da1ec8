// A running daemon whose program file has been replaced on disk (another update, a
// package manager) must still find itself for its self-update: the kernel then names
// the running image "<path> (deleted)".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/unique_fd.h"
#include "cli/scratch.h"
#include "cli/update/tiny_build.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"

namespace tool::update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

bool asked_for_the_release(const devservice::Server& server) {
  for (const auto& request : server.requests()) {
    if (request.target == devservice::kToolAssetPath) return true;
  }
  return false;
}

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

TEST(ReplacedBinary, DaemonSelfUpdateStillFindsItsOwnFile) {
  auto started = devservice::Server::start();
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  devservice::install_release_routes(server);

  testing::ScratchDir home;
  const fs::path state = home.path() / "state";
  const fs::path binary = home.path() / "bin" / "kestrelon";
  fs::create_directories(state);
  fs::create_directories(binary.parent_path());
  fs::copy_file(KESTRELON_TOOL_BINARY, binary);
  const std::string bundle =
      nlohmann::json{{"d", server.origin() + "/chatroom"}, {"k", "kr_replaced-key"}, {"x", {"shell"}}}.dump();
  testing::write_file(state / "bundle.json", bundle);
  // The start's first read of the identity waits on this pipe, so the program file can be
  // replaced while the daemon surely runs from it.
  const fs::path identity = state / "identity.json";
  ASSERT_EQ(::mkfifo(identity.c_str(), 0600), 0);

  base::process::Command command{.program = binary.native(),
                                 .args = {"agent-shell", "--foreground"},
                                 .env = {{"HOME", home.path().native()},
                                         {"KRCHATROOM_HOME", state.native()},
                                         {"XDG_CONFIG_HOME", (home.path() / "config").native()},
                                         {"KESTRELON_DEV_SERVICE", ""},
                                         {"KRCHILD", ""},
                                         {"KRCHILD_NO_SELF_UPDATE", ""}}};
  auto spawned = base::process::spawn_piped(command);
  ASSERT_TRUE(spawned) << spawned.error().message;
  const pid_t pid = spawned->pid;
  // Asks the daemon to stop, and kills it when it does not within 10 s.
  const auto stop = [pid] {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  struct StopOnExit {
    std::function<void()> stop;
    ~StopOnExit() {
      if (stop) stop();
    }
  } stop_on_exit{stop};

  testing::write_file(binary.native() + ".next", testing::tiny_build("kestrelon version v0.0.1\n"));
  fs::rename(binary.native() + ".next", binary);
  const fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe");
  ASSERT_EQ(image.native(), binary.native() + " (deleted)");

  {
    const base::UniqueFd pipe(::open(identity.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(pipe.get(), 0);
    fs::rename(state / "bundle.json", identity);  // every later read finds the plain file
    ASSERT_EQ(::write(pipe.get(), bundle.data(), bundle.size()), static_cast<ssize_t>(bundle.size()));
  }

  for (int i = 0; i < 200 && !asked_for_the_release(server); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(asked_for_the_release(server)) << "the start's self-update never reached the feed";
  stop_on_exit.stop = nullptr;
  stop();
  EXPECT_THAT(drain(spawned->stderr_fd.get()), Not(HasSubstr("own path")));
}

}  // namespace
}  // namespace tool::update
