/*
 * Runs the tool's daemon as a child process and plays the gateway it dials. The caller makes a
 * scratch home and a gateway, starts the daemon with the gateway's URL, and then accept_daemon
 * waits for the hello before frames are exchanged. Gateway calls look blocking but are
 * asynchronous operations run to their end on one io_context, so they must not overlap, and a
 * connection must not outlive its gateway. Process figures come from /proc, so they need Linux.
 * The echo measurement stands apart, with its own sockets and a thread for the peer.
 */
#include "bridge_bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#ifndef KESTRELON_TOOL_BINARY
#error "KESTRELON_TOOL_BINARY names the tool the daemon benchmarks run"
#endif

extern char** environ;

namespace bench::bridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Ws = websocket::stream<tcp::socket>;

// Larger than any frame either side sends (the daemon's own limit is 4 MiB).
constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Runs one asynchronous operation on `io` for at most `limit`; past it, `cancel` is
// called and the operation's own (aborted) result is waited for.
template <class Start, class Cancel>
beast::error_code run_bounded(asio::io_context& io, std::chrono::milliseconds limit, Start start, Cancel cancel) {
  // Stays empty until the handler has run, which is how a timeout is told from an operation that
  // failed.
  std::optional<beast::error_code> result;
  // The open parameter list swallows the byte count that reads and writes add, so accepts fit the
  // same handler.
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  // An io_context that has run out of work stays stopped; without the restart, the second call on
  // it would return at once. run_for comes back early when the operation is done.
  io.restart();
  io.run_for(limit);
  if (result) return *result;
  // The pending handler refers to `result`, and the operation may use buffers of the caller.
  // Running on until it has finished keeps it from touching them after the return.
  cancel();
  io.restart();
  io.run();
  return asio::error::timed_out;
}

// Holds a reference to the gateway's io_context, so it has to be destroyed before the gateway.
class Connection final : public GatewayConnection {
 public:
  Connection(asio::io_context& io, Ws ws) : io_(io), ws_(std::move(ws)) {}

  std::expected<std::string, std::string> read(std::chrono::milliseconds limit) override {
    // async_read appends to the buffer, so the last message must be cleared first or it would come
    // back in front of the new one.
    buffer_.clear();
    const auto ec = run_bounded(
        io_, limit, [&](auto done) { ws_.async_read(buffer_, std::move(done)); }, [&] { close_now(); });
    if (ec) return std::unexpected("gateway read: " + ec.message());
    return beast::buffers_to_string(buffer_.data());
  }

  // `text` is not copied. It only has to live through the call, because run_bounded never returns
  // with the write still pending.
  std::expected<void, std::string> write(std::string_view text, std::chrono::milliseconds limit) override {
    ws_.text(true);
    const auto ec = run_bounded(
        io_, limit, [&](auto done) { ws_.async_write(asio::buffer(text.data(), text.size()), std::move(done)); },
        [&] { close_now(); });
    if (ec) return std::unexpected("gateway write: " + ec.message());
    return {};
  }

 private:
  // Closes the TCP socket beneath the websocket. A proper closing handshake could itself wait for
  // a silent peer.
  void close_now() {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  asio::io_context& io_;
  Ws ws_;
  beast::flat_buffer buffer_;
};

class LoopbackGateway final : public Gateway {
 public:
  // Port 0 lets the system pick a free port, which base_url() reads back. A failure throws and is
  // caught in Gateway::listen. `io_` is declared first because the acceptor is built on it.
  LoopbackGateway() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  std::string base_url() const override {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

  // The TCP accept and the websocket upgrade each get the full limit, so with the default of 20 s
  // a call can take about 40 s.
  std::expected<std::unique_ptr<GatewayConnection>, std::string> accept(std::chrono::milliseconds limit) override {
    tcp::socket socket(io_);
    auto ec = run_bounded(
        io_, limit, [&](auto done) { acceptor_.async_accept(socket, std::move(done)); },
        [&] { acceptor_.cancel(); });
    if (ec) return std::unexpected("gateway accept: " + ec.message());
    Ws ws(std::move(socket));
    ws.read_message_max(kMessageLimit);
    ec = run_bounded(
        io_, limit, [&](auto done) { ws.async_accept(std::move(done)); },
        [&] {
          beast::error_code ignored;
          ws.next_layer().close(ignored);
        });
    if (ec) return std::unexpected("gateway upgrade: " + ec.message());
    return std::make_unique<Connection>(io_, std::move(ws));
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
};

// Errors in making the folder or setting permissions throw, and Daemon::start turns them into its
// error result.
void write_text(const fs::path& path, std::string_view text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

// Reads "Name:   1234 kB" from /proc/<pid>/status.
std::optional<std::int64_t> status_kib(const std::string& status, std::string_view name) {
  // The colon is part of the search, so a longer name with the same start does not match. strtoll
  // skips the blanks and stops at " kB". A process that has ended has no such lines, which gives
  // nullopt.
  const auto at = status.find(std::string(name) + ":");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoll(status.c_str() + at + name.size() + 1, nullptr, 10);
}

}  // namespace

std::expected<ScratchHome, std::string> ScratchHome::make() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrelon-bench-XXXXXX";
  // mkdtemp writes the final name into `pattern` and makes the folder for its owner alone.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text("mkdtemp"));
  return ScratchHome(fs::path(pattern));
}

// Emptying the source matters: its destructor would otherwise delete the folder now owned by the
// new object.
ScratchHome::ScratchHome(ScratchHome&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchHome::~ScratchHome() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::expected<std::unique_ptr<Gateway>, std::string> Gateway::listen() {
  try {
    return std::make_unique<LoopbackGateway>();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("gateway listen: ") + e.what());
  }
}

// Writes the login and policy files, builds the environment and spawns the tool. Success means
// only that the process was started; accept_daemon shows whether it came up and connected.
std::expected<Daemon, std::string> Daemon::start(const fs::path& home, const std::string& gateway_url,
                                                 const DaemonSetup& setup) {
  try {
    // A braced list of pairs that each begin with a string becomes a JSON object, and the
    // capabilities become an array.
    const auto bundle = nlohmann::json{{"d", gateway_url}, {"k", "kr_bench-key"}, {"x", setup.capabilities}};
    fs::create_directories(home / "state");
    // The folder is closed to other users before the file with the key is written into it.
    fs::permissions(home / "state", fs::perms::owner_all);
    write_text(home / "state" / "identity.json", bundle.dump(), fs::perms::owner_read | fs::perms::owner_write);
    std::string policy = "allow:\n";
    // JSON quoting keeps quotes and backslashes in an entry from breaking the line: git status is
    // written as "git status" after the dash.
    for (const auto& entry : setup.exec_allow) policy += "  - " + nlohmann::json(entry).dump() + "\n";
    write_text(home / "config" / "kestrelon" / "exec-policy.toml", policy,
               fs::perms::owner_read | fs::perms::owner_write);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("daemon home: ") + e.what());
  }

  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"HOME", home.string()},
      {"KRCHATROOM_HOME", (home / "state").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"KESTRELON_DEV_SERVICE", ""},
      {"KRCHILD", ""},
      {"KRCHILD_NO_SELF_UPDATE", "1"},
      {"SHELL", "/bin/sh"}};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    // Inherited values of these names are left out rather than followed by a second entry, since
    // getenv usually finds the first of two.
    if (std::ranges::none_of(overrides, [&](const auto& pair) { return pair.first == name; })) env.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Taken only once `env` is complete, because growth of the vector could move the strings and
  // leave these pointers dangling.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = KESTRELON_TOOL_BINARY;
  std::string args[] = {program, "agent-shell", "--foreground"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
  const std::string log = (home / "daemon.log").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard output must be opened before the next line copies it to standard error. Both then
  // share one open file and append to the same log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so `spawned` is what strerror gets, not errno.
  if (spawned != 0) return std::unexpected("cannot start " + program + ": " + std::strerror(spawned));
  return Daemon(pid, home);
}

// Minus one in the source makes its destructor return at once, so one object alone stops the
// child.
Daemon::Daemon(Daemon&& other) noexcept : pid_(std::exchange(other.pid_, -1)), home_(std::move(other.home_)) {}

Daemon::~Daemon() {
  // The guard also keeps kill() from getting -1, which would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // 100 waits of 50 ms give the daemon about 5 seconds to end by itself before SIGKILL. waitpid
  // also reaps it, so no zombie is left.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

fs::path Daemon::transfer_dir() const { return home_ / "kestrelon-transfer"; }

// If /proc has no such file, the text is empty and both lookups fail, which ends in the error
// below.
std::expected<Memory, std::string> Daemon::memory() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/status");
  std::stringstream text;
  text << file.rdbuf();
  const auto rss = status_kib(text.str(), "VmRSS");
  const auto peak = status_kib(text.str(), "VmHWM");
  if (!rss || !peak) return std::unexpected("no memory figures for the daemon (has it ended?)");
  return Memory{*rss, *peak};
}

std::expected<CpuTime, std::string> Daemon::cpu() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')': state is field 3,
  // user and system time fields 14 and 15.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::unexpected("no processor times for the daemon (has it ended?)");
  // Skips the bracket and the space after it. Searching from the end matters because a command
  // name may itself hold spaces and brackets.
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  // Reads fields 3 to 13, eleven in all, and drops them, which leaves the stream just before field
  // 14.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  double user = 0, system = 0;
  if (!(fields >> user >> system)) return std::unexpected("unreadable processor times for the daemon");
  // The kernel counts in clock ticks: with 100 a second, 250 ticks are 2.5 s.
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return CpuTime{user / tick, system / tick};
}

// memory() reads the peak from VmHWM, which the kernel brings down to the current resident size on
// this write.
std::expected<void, std::string> Daemon::reset_peak() const {
  const int fd = ::open(("/proc/" + std::to_string(pid_) + "/clear_refs").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("clear_refs"));
  const bool written = ::write(fd, "5", 1) == 1;
  ::close(fd);
  if (!written) return std::unexpected(errno_text("clear_refs"));
  return {};
}

std::string Daemon::log_tail() const {
  std::ifstream file(home_ / "daemon.log");
  std::stringstream text;
  text << file.rdbuf();
  const auto all = text.str();
  // Keeps the last 2000 bytes, so the first line shown may be cut. A missing log gives an empty
  // string.
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

std::expected<std::unique_ptr<GatewayConnection>, std::string> accept_daemon(Gateway& gateway, const Daemon& daemon) {
  auto connection = gateway.accept();
  if (!connection) return std::unexpected(connection.error() + "; daemon log:\n" + daemon.log_tail());
  for (;;) {
    auto message = (*connection)->read();
    if (!message) return std::unexpected(message.error() + "; daemon log:\n" + daemon.log_tail());
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object. Such
    // messages, and frames of other types, are dropped until the hello comes. Each read has its
    // own 30 s limit.
    const auto frame = nlohmann::json::parse(*message, nullptr, false);
    if (frame.is_object() && frame.value("type", "") == "hello") return std::move(*connection);
  }
}

std::expected<double, std::string> echo_seconds(const std::vector<std::string>& messages) {
  // Declared before the thread, as is the acceptor, so the thread is joined before either is
  // destroyed.
  asio::io_context server_io;
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  // The echo peer: each message straight back, in the type it came in. Asynchronous,
  // so a client that never comes cannot keep its thread waiting past the bound.
  std::jthread server([&acceptor, &server_io, count = messages.size()] {
    Ws ws(server_io);
    beast::flat_buffer buffer;
    std::size_t done = 0;
    // A std::function lets the handler start the next round by name. An error starts no further
    // operation, so the thread runs out of work and ends.
    std::function<void()> echo_next = [&] {
      if (done == count) return ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
      buffer.clear();
      ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        if (ec) return;
        ws.text(ws.got_text());
        // Writes straight from the read buffer, so the next read has to wait until this write is
        // done.
        ws.async_write(buffer.data(), [&](beast::error_code write_ec, std::size_t) {
          if (write_ec) return;
          ++done;
          echo_next();
        });
      });
    };
    acceptor.async_accept(ws.next_layer(), [&](beast::error_code ec) {
      if (ec) return;
      ws.read_message_max(kMessageLimit);
      ws.async_accept([&](beast::error_code accept_ec) {
        if (!accept_ec) echo_next();
      });
    });
    server_io.run_for(120s);
  });

  asio::io_context io;
  Ws ws(io);
  ws.read_message_max(kMessageLimit);
  beast::error_code ec;
  // The acceptor has been listening since it was built, so connecting works even if the thread has
  // not yet reached its accept.
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) ws.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
  if (ec) {
    // Without the stop, the return would wait in the thread's join for up to 120 s.
    server_io.stop();
    return std::unexpected("echo connect: " + ec.message());
  }

  std::size_t sent = 0;
  std::size_t echoed = 0;
  std::string failure;
  beast::flat_buffer buffer;
  // Beast allows one write and one read to be pending together, which these two chains use.
  // Sending everything before reading could stall both sides once the socket buffers were full of
  // unread echoes.
  std::function<void()> send_next = [&] {
    if (sent == messages.size()) return;
    ws.text(true);
    ws.async_write(asio::buffer(messages[sent]), [&](beast::error_code write_ec, std::size_t) {
      if (write_ec) return void(failure = "echo write: " + write_ec.message());
      ++sent;
      send_next();
    });
  };
  std::function<void()> read_next = [&] {
    if (echoed == messages.size()) return;
    buffer.clear();
    ws.async_read(buffer, [&](beast::error_code read_ec, std::size_t) {
      if (read_ec) return void(failure = "echo read: " + read_ec.message());
      // A flat_buffer holds the message in one piece, so one memcmp covers it. Echoes come in
      // sending order, so `echoed` is the index of the expected message.
      const auto got = buffer.cdata();
      const auto& want = messages[echoed];
      if (got.size() != want.size() || std::memcmp(got.data(), want.data(), want.size()) != 0) {
        return void(failure = "echo " + std::to_string(echoed) + " differs from what was sent");
      }
      ++echoed;
      read_next();
    });
  };
  // Starts after the handshake, so connection set-up is not counted.
  const auto start = std::chrono::steady_clock::now();
  send_next();
  read_next();
  // Returns as soon as both chains are finished; 120 s is only the upper bound. An empty list
  // starts neither and gives a time near zero.
  io.run_for(120s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ws.next_layer().close(ec);
  server_io.stop();
  if (!failure.empty()) return std::unexpected(failure);
  // With no failure noted, missing echoes mean that the time ran out.
  if (echoed != messages.size()) return std::unexpected("echo did not finish");
  return seconds;
}

}  // namespace bench::bridge
