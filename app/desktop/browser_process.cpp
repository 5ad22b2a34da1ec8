/*
 * Starts a child process through the base process helpers, watches whether it has ended, and stops
 * its whole process group with escalating signals. still_runs looks without reaping, while reap
 * gives the pid back to the system, so it comes last in end_group. The two port checks do not
 * depend on the pid: port_open needs only a TCP connection, answers_version a complete HTTP reply.
 */
#include "app/desktop/browser_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/process.h"
#include "base/unique_fd.h"

namespace app::browser {
namespace {

constexpr std::chrono::milliseconds kPoll{25};

}  // namespace

std::expected<pid_t, std::string> launch(const std::string& program, const std::vector<std::string>& args) {
  base::process::Command command{program, args};
  auto started = base::process::spawn_quiet(command);
  if (!started) return std::unexpected(started.error().message);
  return *started;
}

bool still_runs(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child waitable, so a later reap still gets its status. An interrupted
  // call counts as still running; other failures, such as no such child, count as ended.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == EINTR;
  // With WNOHANG a running child also gives success but leaves si_pid at 0, so only an ended child
  // matches.
  return info.si_pid != pid;
}

std::string reap(pid_t pid) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) return "ended";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

void end_group(pid_t pid, std::chrono::milliseconds grace) {
  // The leader is not reaped before the last signal, so the group id still names only
  // this browser's processes.
  (void)::kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (still_runs(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPoll);
  (void)::kill(-pid, SIGKILL);
  (void)reap(pid);
}

bool port_open(std::uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{fd.get(), POLLOUT, 0};
  // A non-blocking connect signals its end as an event whether it worked or not, so SO_ERROR below
  // decides. The wait is at most 500 ms.
  if (::poll(&wait, 1, 500) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool answers_version(std::uint16_t port) {
  base::http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/json/version";
  request.time_limit = std::chrono::milliseconds(1000);
  auto reply = base::http::exchange(request);
  if (!reply || reply->status != 200 || reply->body_error) return false;
  // With false as the last argument, malformed text gives a discarded value instead of an
  // exception, and that is not an object.
  return nlohmann::json::parse(reply->body, nullptr, false).is_object();
}

}  // namespace app::browser
