/*
 * Turns a child process that speaks one JSON message per line into blocking calls. start() spawns
 * the child and both threads; call() files a Slot under a fresh id, writes the request and sleeps
 * until the I/O thread, through handle_line(), fills that slot. Messages without an id are queued
 * for the notification thread, which may itself make calls. state_mutex_ and state_changed_ carry
 * the hand-overs between these threads, while the tool list and failure text have their own lock.
 * The usual order is start(), handshake(), calls, stop(); the destructor also stops.
 */
#include "cli/mcp/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/json_record.h"
#include "base/process.h"
#include "base/trim.h"
#include "cli/shell/daemon_log.h"

namespace tool::mcp {

namespace {

using Clock = std::chrono::steady_clock;

// A line longer than this is dropped (logged shortened) instead of filling memory.
constexpr std::size_t kMaxStdoutLine = 64 * 1024 * 1024;
constexpr std::size_t kMaxStderrLine = 16 * 1024;
constexpr std::size_t kLoggedLineBytes = 2000;
constexpr std::size_t kMaxJsonDepth = 512;

struct Envelope {
  std::optional<std::int64_t> id;
  std::optional<std::string> method;
};
constexpr auto json_record(base::json::For<Envelope>) {
  using base::json::field;
  return base::json::record<Envelope>("Envelope", field<&Envelope::id>("id"), field<&Envelope::method>("method"));
}

struct ErrorRecord {
  std::int64_t code = 0;
  std::string message;
};
constexpr auto json_record(base::json::For<ErrorRecord>) {
  using base::json::field;
  return base::json::record<ErrorRecord>("RpcError", field<&ErrorRecord::code>("code").or_default(),
                                         field<&ErrorRecord::message>("message").or_default());
}

struct Response {
  std::int64_t id = 0;
  std::optional<nlohmann::json> result;
  std::optional<ErrorRecord> error;
};
constexpr auto json_record(base::json::For<Response>) {
  using base::json::field;
  return base::json::record<Response>("Response", field<&Response::id>("id"), field<&Response::result>("result"),
                                      field<&Response::error>("error"));
}

struct Notification {
  std::string method;
  std::optional<nlohmann::json> params;
};
constexpr auto json_record(base::json::For<Notification>) {
  using base::json::field;
  return base::json::record<Notification>("Notification", field<&Notification::method>("method"),
                                          field<&Notification::params>("params"));
}

struct ToolRecord {
  std::string name;
  std::optional<std::string> description;
  std::optional<nlohmann::json> input_schema;
};
constexpr auto json_record(base::json::For<ToolRecord>) {
  using base::json::field;
  return base::json::record<ToolRecord>("MCPToolDef", field<&ToolRecord::name>("name").or_default(),
                                        field<&ToolRecord::description>("description"),
                                        field<&ToolRecord::input_schema>("inputSchema"));
}

struct ToolsResult {
  std::optional<std::vector<ToolRecord>> tools;
};
constexpr auto json_record(base::json::For<ToolsResult>) {
  using base::json::field;
  return base::json::record<ToolsResult>("ToolsResult", field<&ToolsResult::tools>("tools"));
}

const base::json::ReadOptions kReadOptions{.keys = base::json::Keys::server, .max_depth = kMaxJsonDepth};

// Without indentation the text holds no raw line feed (those inside strings are escaped), which
// the one-message-per-line protocol depends on. Invalid UTF-8 is replaced; the default handler
// would throw.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortened(std::string_view line) {
  if (line.size() <= kLoggedLineBytes) return std::string(line);
  return std::string(line.substr(0, kLoggedLineBytes)) + "…";
}

// A write to a pipe whose reader is gone fails with EPIPE instead of killing us.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  // SIGPIPE raised by a write goes to the writing thread, so blocking it here turns it into a
  // pending signal that can be collected before the old mask returns. One that was pending
  // beforehand is not ours and is left alone.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The calls above may have changed errno, and write_line() decides by it whether to retry, wait
  // or give up.
  errno = error;
  return written;
}

void signal_event(const base::UniqueFd& fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(fd.get(), &one, sizeof one);
}

// Rounds up, so 0.4 ms left becomes 1 and not a poll that returns at once; a deadline already
// passed gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool has_visible_text(std::string_view line) {
  return line.find_first_not_of(base::kWhiteSpace) != std::string_view::npos;
}

}  // namespace

nlohmann::ordered_json ToolDef::to_json() const {
  return nlohmann::ordered_json{{"name", name}, {"description", description}, {"inputSchema", input_schema}};
}

Session::Session(Key, ServerConfig config, const SessionTimings& timings) : config_(std::move(config)), timings_(timings) {}

// Builds the environment in three layers, each replacing names set by the one before: the launch
// PATH, the entry's own variables, then launch.env. With launch.path /usr/bin and an entry
// PATH=/opt/bin the child gets the single pair PATH, /opt/bin, unless launch.env names PATH too.
std::expected<std::shared_ptr<Session>, std::string> Session::start(const ServerConfig& config, const Launch& launch,
                                                                    const SessionTimings& timings) {
  base::process::Command command{
      .program = launch.program, .args = config.args, .working_dir = std::string(kServerFolder)};
  // The PATH the daemon found the program on, cleaned; a PATH in the entry, the user's
  // own, takes its place below.
  if (launch.path) command.env.emplace_back("PATH", *launch.path);
  for (const auto& entry : config.env) {
    // Splits at the first equals sign: A=b=c sets A to b=c, and A= sets it to nothing, while =x
    // and a bare A are refused before anything is started.
    const auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) {
      return std::unexpected(fmt::format("spawn {}: environment entry {} is not NAME=value", config.command,
                                         base::go::quote(entry)));
    }
    // A later entry for the same name wins, as in the child's environment.
    std::erase_if(command.env, [&](const auto& pair) { return pair.first == entry.substr(0, equals); });
    command.env.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  for (const auto& [name, value] : launch.env) {
    std::erase_if(command.env, [&](const auto& pair) { return pair.first == name; });
    command.env.emplace_back(name, value);
  }
  base::UniqueFd stop_io(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  base::UniqueFd stop_writes(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_io || !stop_writes) return std::unexpected(fmt::format("spawn {}: eventfd: {}", config.command, std::strerror(errno)));
  auto child = base::process::spawn_piped(command);
  if (!child) return std::unexpected(fmt::format("spawn {}: {}", config.command, child.error().message));

  auto session = std::make_shared<Session>(Key{}, config, timings);
  session->pid_ = child->pid;
  session->stdin_ = std::move(child->stdin_fd);
  session->stdout_ = std::move(child->stdout_fd);
  session->stderr_ = std::move(child->stderr_fd);
  session->stop_io_ = std::move(stop_io);
  session->stop_writes_ = std::move(stop_writes);
  // The threads start last because they use the descriptors at once. They hold a plain pointer: a
  // shared_ptr would keep the session alive from inside its own threads, and the destructor that
  // ends them would not run.
  session->io_thread_ = std::thread([raw = session.get()] { raw->io_loop(); });
  session->notification_thread_ = std::thread([raw = session.get()] { raw->notification_loop(); });
  return session;
}

std::shared_ptr<Session> Session::refused(const ServerConfig& config, std::string reason) {
  auto session = std::make_shared<Session>(Key{}, config, SessionTimings{});
  // With done_ set, call() refuses at once, and with pid_ still -1 and no threads started, stop()
  // has nothing to kill or join.
  session->done_ = true;
  session->fail_error_ = std::move(reason);
  return session;
}

Session::~Session() { stop(); }

std::expected<void, std::string> Session::handshake(std::stop_token stop) {
  const nlohmann::json params{{"protocolVersion", "2024-11-05"},
                              {"capabilities", nlohmann::json::object()},
                              {"clientInfo", {{"name", "kestrelon-agent-shell"}, {"version", "1.0"}}}};
  auto answer = call(stop, "initialize", params, timings_.initialize);
  if (!answer) return std::unexpected(answer.error());
  if (answer->error) {
    return std::unexpected(fmt::format("initialize: {} (code {})", answer->error->message, answer->error->code));
  }
  const std::string notice = dump({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) + "\n";
  if (auto written = write_line(notice, Clock::now() + timings_.initialize); !written) {
    return std::unexpected("initialized notification: " + written.error());
  }
  if (auto listed = refresh_tools(stop); !listed) return listed;
  // Set after the list is stored, so a reader let in by this flag finds the fetched tools and not
  // an empty list.
  const std::unique_lock lock(tools_mutex_);
  ready_ = true;
  return {};
}

// Runs on the caller of handshake() and, after a change notice, on the notification thread. The
// new list is built without the lock and swapped in at the end, so readers see the old list or the
// new one whole, and a failure keeps the old.
std::expected<void, std::string> Session::refresh_tools(std::stop_token stop) {
  auto answer = call(stop, "tools/list", std::nullopt, timings_.list_tools);
  if (!answer) return std::unexpected(answer.error());
  if (answer->error) {
    return std::unexpected(fmt::format("tools/list: {} (code {})", answer->error->message, answer->error->code));
  }
  auto parsed = base::json::read_value<ToolsResult>(answer->result.is_null() ? nlohmann::json::object() : answer->result,
                                                     kReadOptions);
  if (!parsed) return std::unexpected("tools/list: bad result: " + parsed.error().message());
  std::vector<ToolDef> tools;
  for (auto& tool : parsed->tools.value_or(std::vector<ToolRecord>{})) {
    tools.push_back(ToolDef{std::move(tool.name), tool.description.value_or(""),
                            tool.input_schema.value_or(nlohmann::json())});
  }
  const std::unique_lock lock(tools_mutex_);
  tools_ = std::move(tools);
  return {};
}

std::expected<RpcAnswer, std::string> Session::call(std::stop_token stop, std::string_view method,
                                                    std::optional<nlohmann::json> params,
                                                    std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0) timeout = timings_.default_call;
  // One deadline covers writing and waiting: if the write takes 4 s of a 30 s limit, 26 s remain
  // for the answer.
  const auto deadline = Clock::now() + timeout;
  auto slot = std::make_shared<Slot>();
  std::int64_t id = 0;
  {
    const std::lock_guard lock(state_mutex_);
    // Checked under the same lock that files the slot. io_loop() sets done_ and only then runs
    // fail_all(), so a call is either turned away here or has its slot in the map for fail_all()
    // to find.
    if (done_) return std::unexpected(fmt::format("{}: server {} exited", method, config_.id));
    id = ++next_id_;
    // Filed before the request is written, because the answer can arrive before write_line()
    // returns; handle_line() would drop it as unknown.
    pending_[id] = slot;
  }
  nlohmann::ordered_json request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) request["params"] = std::move(*params);
  if (auto written = write_line(dump(request) + "\n", deadline); !written) {
    const std::lock_guard lock(state_mutex_);
    pending_.erase(id);
    return std::unexpected(fmt::format("{}: write: {}", method, written.error()));
  }

  std::unique_lock lock(state_mutex_);
  state_changed_.wait_until(lock, stop, deadline, [&] { return slot->outcome.has_value() || done_; });
  // The outcome is looked at first, so an answer that arrives together with the time-out or a stop
  // request still counts.
  if (slot->outcome) {
    auto outcome = std::move(*slot->outcome);
    if (!outcome) return std::unexpected(fmt::format("{}: {}", method, outcome.error()));
    return std::move(*outcome);
  }
  // From here a late answer finds no entry and is ignored by handle_line().
  pending_.erase(id);
  if (done_) return std::unexpected(fmt::format("{}: server {} exited", method, config_.id));
  if (stop.stop_requested()) return std::unexpected(fmt::format("{}: context canceled", method));
  return std::unexpected(fmt::format("{}: timed out after {}", method, base::go::duration(timeout)));
}

// Retries until the whole line is in the pipe, waiting in poll() when the pipe is full. A failure
// before the first byte leaves stdin_ open for later calls; after a partial write it is closed,
// and later calls get "file already closed".
std::expected<void, std::string> Session::write_line(const std::string& line, Clock::time_point deadline) {
  // Held across the waits too, since a second line must not start inside this one. stop() needs
  // the same lock, which is why it signals stop_writes_ first.
  const std::lock_guard lock(write_mutex_);
  if (!stdin_) return std::unexpected(std::string("file already closed"));
  std::size_t at = 0;
  while (at < line.size()) {
    const ssize_t written = write_without_sigpipe(stdin_.get(), line.data() + at, line.size() - at);
    if (written > 0) {
      at += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    std::string error;
    if (written < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{stdin_.get(), POLLOUT, 0}, {stop_writes_.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, remaining_ms(deadline));
      if (ready > 0 && fds[1].revents == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      error = ready == 0 ? "the server is not reading its input" : "session stopped";
    } else {
      error = std::strerror(errno);
    }
    // Half a message would garble every later one: the input is done for.
    if (at > 0) stdin_.reset();
    return std::unexpected(error);
  }
  return {};
}

void Session::io_loop() {
  std::string out;
  std::string err;
  bool out_open = true;
  bool err_open = true;
  bool dropping_line = false;
  char buffer[65536];
  // The session ends before the calls in flight hear of it: a caller that has its answer
  // must find the session over, not write to a server that is gone.
  const auto end_output = [&] {
    out_open = false;
    {
      const std::lock_guard lock(state_mutex_);
      done_ = true;
    }
    fail_all(fmt::format("server {} closed stdout", config_.id));
  };
  while (out_open || err_open) {
    // poll() skips negative descriptors, so a stream that has ended no longer wakes the loop.
    pollfd fds[3] = {{out_open ? stdout_.get() : -1, POLLIN, 0},
                     {err_open ? stderr_.get() : -1, POLLIN, 0},
                     {stop_io_.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) break;
    // Any event counts, not just POLLIN: a hang-up can come alone, and the read below is what
    // turns it into end of file.
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(stdout_.get(), buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
        std::size_t newline;
        // One read may bring several lines or part of one: after {a}, a line feed and {b, the
        // first is handled and {b waits for the next read.
        while ((newline = out.find('\n')) != std::string::npos) {
          if (!dropping_line) handle_line(base::trim(std::string_view(out).substr(0, newline)));
          dropping_line = false;
          out.erase(0, newline + 1);
        }
        // Complete lines are gone by now, so what is left is a single unfinished one.
        // dropping_line then discards the rest of it up to its line feed, which would otherwise be
        // parsed as a message of its own.
        if (out.size() > kMaxStdoutLine) {
          shell::logf("agent-shell: mcp: {} sent unparseable line: {}", config_.id, shortened(out));
          out.clear();
          dropping_line = true;
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The last line may lack its line feed; it is handled before end_output(), so that its
        // call gets the answer and not the closing error.
        if (!dropping_line && !out.empty()) handle_line(base::trim(out));
        end_output();
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(stderr_.get(), buffer, sizeof buffer);
      if (got > 0) {
        err.append(buffer, static_cast<std::size_t>(got));
        std::size_t newline;
        while ((newline = err.find('\n')) != std::string::npos) {
          const std::string_view line = std::string_view(err).substr(0, newline);
          if (has_visible_text(line)) shell::logf("agent-shell: mcp: {} stderr: {}", config_.id, line);
          err.erase(0, newline + 1);
        }
        if (err.size() > kMaxStderrLine) {
          shell::logf("agent-shell: mcp: {} stderr: {}", config_.id, shortened(err));
          err.clear();
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        err_open = false;  // a last line without a line feed is not logged
      }
    }
  }
  // A stop or a failed poll() left the loop with output still open; the waiting calls must be
  // failed here too.
  if (out_open) end_output();
}

void Session::handle_line(std::string_view line) {
  if (line.empty()) return;
  auto envelope = base::json::read_text<Envelope>(line, kReadOptions);
  if (!envelope) {
    shell::logf("agent-shell: mcp: {} sent unparseable line: {}", config_.id, shortened(line));
    return;
  }
  if (envelope->id) {
    auto response = base::json::read_text<Response>(line, kReadOptions);
    if (!response) return;
    const std::lock_guard lock(state_mutex_);
    const auto found = pending_.find(response->id);
    if (found == pending_.end()) return;
    std::optional<RpcError> error;
    if (response->error) error = RpcError{response->error->code, response->error->message};
    found->second->outcome = RpcAnswer{response->result.value_or(nlohmann::json()), std::move(error)};
    pending_.erase(found);
    // Callers and the notification thread wait on this one condition, so waking a single waiter
    // could pick the wrong one.
    state_changed_.notify_all();
    return;
  }
  if (!envelope->method || envelope->method->empty()) return;
  auto notification = base::json::read_text<Notification>(line, kReadOptions);
  if (!notification) return;
  const std::lock_guard lock(state_mutex_);
  notifications_.push_back(
      nlohmann::json{{"method", notification->method}, {"params", notification->params.value_or(nlohmann::json())}});
  state_changed_.notify_all();
}

// Takes one notification at a time and handles it with the lock released. A re-list goes through
// call(), which needs that lock and an answer delivered by the I/O thread; doing it there would
// wait for itself.
void Session::notification_loop() {
  while (true) {
    nlohmann::json notification;
    {
      std::unique_lock lock(state_mutex_);
      state_changed_.wait(lock, [&] { return stopping_ || !notifications_.empty(); });
      if (stopping_) return;
      notification = std::move(notifications_.front());
      notifications_.pop_front();
    }
    const std::string method = notification["method"].get<std::string>();
    if (method == "notifications/tools/list_changed") {
      // Its own time limit only: a re-list is not part of any caller's request.
      if (auto listed = refresh_tools(std::stop_token{}); !listed) {
        shell::logf("agent-shell: mcp: {} tools re-list failed: {}", config_.id, listed.error());
      }
    } else if (method == "notifications/progress") {
      shell::logf("agent-shell: mcp: {} progress: {}", config_.id, shortened(dump(notification["params"])));
    } else if (method == "notifications/initialized") {
      // A server that announces itself becomes ready even if the handshake had failed, and the
      // stored failure is cleared.
      const std::unique_lock lock(tools_mutex_);
      ready_ = true;
      fail_error_.clear();
    } else {
      shell::logf("agent-shell: mcp: {} notification {} ignored", config_.id, method);
    }
  }
}

void Session::fail_all(const std::string& error) {
  const std::lock_guard lock(state_mutex_);
  for (auto& [id, slot] : pending_) slot->outcome = std::unexpected(error);
  pending_.clear();
  state_changed_.notify_all();
}

bool Session::wait_for_exit(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (true) {
    // Zeroed because waitid() with WNOHANG also returns 0 when the child is still running; si_pid
    // then stays 0 and tells the two apart.
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its group id cannot be reused before the
    // final SIGKILL below.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      return true;
    }
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A second caller arriving meanwhile waits in call_once until the first is through. With the
// default timings a child that ignores everything is killed after about 2.5 s.
void Session::stop() {
  std::call_once(stop_once_, [this] {
    {
      const std::lock_guard lock(state_mutex_);
      stopping_ = true;
      state_changed_.notify_all();
    }
    // Before taking write_mutex_: a writer stuck on a full pipe holds that lock and is released by
    // this signal.
    signal_event(stop_writes_);
    {
      const std::lock_guard lock(write_mutex_);
      stdin_.reset();
    }
    // A refused session has pid_ -1, and the negation below would aim the signals at process 1.
    if (pid_ > 0) {
      if (!wait_for_exit(timings_.exit_after_close)) {
        ::kill(-pid_, SIGTERM);
        wait_for_exit(timings_.exit_after_term);
      }
      ::kill(-pid_, SIGKILL);
      // The group is killed even when the child left by itself, since helpers it started may
      // remain. Reaping comes after, as it frees the id.
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // Signalled only now so that output written while leaving can still be read. End of file
    // cannot be relied on, because a process that moved to another group may hold the pipes open.
    signal_event(stop_io_);
    // The I/O thread goes first: as it ends it fails the calls in flight, which frees a
    // notification thread waiting in refresh_tools(). A thread cannot join itself, so the current
    // one is passed over.
    for (std::thread* thread : {&io_thread_, &notification_thread_}) {
      if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
    }
  });
}

std::expected<std::vector<ToolDef>, std::string> Session::list_tools() const {
  const std::shared_lock lock(tools_mutex_);
  if (!ready_) return std::unexpected(fmt::format("server {} is not ready", base::go::quote(config_.id)));
  return tools_;
}

std::size_t Session::tool_count() const {
  const std::shared_lock lock(tools_mutex_);
  return tools_.size();
}

bool Session::failed() const {
  const std::shared_lock lock(tools_mutex_);
  return !fail_error_.empty();
}

std::string Session::fail_error() const {
  const std::shared_lock lock(tools_mutex_);
  return fail_error_;
}

void Session::set_fail_error(std::string error) {
  const std::unique_lock lock(tools_mutex_);
  fail_error_ = std::move(error);
}

// Also true for a refused session, which never had a child.
bool Session::exited() const {
  const std::lock_guard lock(state_mutex_);
  return done_;
}

}  // namespace tool::mcp
