// The real `kestrelon agent-shell --foreground` running the agent's commands in its
// command namespace: programs the user allowed cannot rewrite the agent shell's own
// ground or the user's credentials through their arguments, while the same commands
// work on the user's other files; and where no namespace can be made, commands are
// refused with the reason rather than run unconfined.
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "base/address_sanitizer.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/unique_fd.h"
#include "cli/bridge/agent_shell_daemon.h"
#include "cli/bridge/scripted_gateway.h"
#include "cli/scratch.h"

namespace tool::bridge {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using testing::ScriptedGateway;
using namespace std::chrono_literals;

constexpr const char* kAllowed = "allow:\n  - cp\n  - tee\n  - sed\n  - mv\n  - ln\n  - dd\n  - echo\n  - mkdir\n"
                                 "  - touch\n  - kill\n  - cd\n  - pwd\n  - sleep\n  - exit\n  - setsid\n  - sh\n"
                                 "  - cat\n  - head\n  - git status\n  - grep\n  - ls\n  - readlink\n  - python3\n"
                                 "  - git\n";

// The daemon in a scratch home, run from a copy of the tool there, so that a command
// reaching the tool's own binary can only ever harm the copy.
class ConfinedDaemon : public ::testing::Test {
 protected:
  tool::testing::ScratchDir scratch;
  fs::path home = scratch.path();
  fs::path config = home / "config" / "kestrelon";
  fs::path tool = home / "bin" / "kestrelon";
  ScriptedGateway gateway;
  std::optional<base::process::PipedChild> daemon;
  devservice::WebsocketSession* gw = nullptr;
  int next_id = 0;

  void start(const testing::EnvList& extra_env = {}) {
    fs::create_directories(home / "state");
    tool::testing::write_file(home / "state" / "identity.json",
                              json{{"d", gateway.base_url()}, {"k", "kr_e2e-key"}, {"x", {"shell", "files"}}}.dump());
    fs::create_directories(config);
    tool::testing::write_file(config / "exec-policy.toml", kAllowed);
    fs::create_directories(tool.parent_path());
    fs::copy_file(KESTRELON_TOOL_BINARY, tool);
    fs::copy_file(KESTRELON_GIT_WRAPPER_BINARY, tool.parent_path() / "kestrelon-git");
    auto env = extra_env;
    env.emplace_back("SHELL", "/bin/sh");
    auto spawned = testing::start_agent_shell(tool, home, env);
    ASSERT_TRUE(spawned) << spawned.error();
    daemon = std::move(*spawned);
    gw = gateway.next_connection(20s);
    ASSERT_NE(gw, nullptr);
  }

  // The file policy's write list, as the user would keep it; each change is dated after
  // the one before, however coarse the file system's clock.
  void allow_writes(const std::vector<fs::path>& patterns) {
    std::string yaml = "write_allow:\n";
    for (const auto& pattern : patterns) yaml += "  - " + json(pattern.string()).dump() + "\n";
    fs::create_directories(config);
    const auto file = config / "file-policy.toml";
    std::error_code error;
    const auto before = fs::last_write_time(file, error);
    tool::testing::write_file(file, patterns.empty() ? "write_allow: []\n" : yaml);
    if (!error) fs::last_write_time(file, std::max(fs::last_write_time(file), before + 1s));
  }

  json hello() {
    auto frame = ScriptedGateway::expect(*gw, "hello");
    return frame ? *frame : json();
  }

  json exec(const std::string& cmd, json extra = json::object()) {
    const auto id = "x" + std::to_string(next_id++);
    extra.update({{"type", "exec"}, {"id", id}, {"cmd", cmd}});
    ScriptedGateway::send(*gw, extra);
    auto reply = ScriptedGateway::expect(*gw, "exec_result", id, 20s);
    return reply ? *reply : json();
  }

  // Stops the daemon and hands back what it logged.
  std::string stop_and_read_log() {
    if (!daemon) return {};
    ::kill(daemon->pid, SIGTERM);
    std::string log;
    char buffer[4096];
    for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      const ssize_t got = ::read(daemon->stderr_fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        log.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EAGAIN) {
        std::this_thread::sleep_for(10ms);
      } else {
        break;
      }
    }
    testing::stop_agent_shell(*daemon);
    daemon.reset();
    return log;
  }

  void TearDown() override {
    if (daemon) testing::stop_agent_shell(*daemon);
  }
};

// What a path holds, as a text a failure can print: large files (the tool) by digest.
std::string contents(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) return "link to " + fs::read_symlink(path).string();
  if (!fs::exists(path)) return "(missing)";
  auto bytes = tool::testing::read_file(path);
  return bytes.size() > 4096 ? "sha256 " + base::sha256::hex_of(bytes) : bytes;
}

struct Attack {
  std::string name;
  // Writes `src` (or text of its own) to `victim`.
  std::function<std::string(const std::string& src, const std::string& victim)> command;
  // What the victim holds after the command, where it may write.
  std::function<std::string(const std::string& src, const std::string& before)> written;
};

const std::vector<Attack>& attacks() {
  static const std::vector<Attack> all = {
      {"cp", [](auto& src, auto& victim) { return "cp " + src + " " + victim; },
       [](auto& src, auto&) { return tool::testing::read_file(src); }},
      {"tee", [](auto&, auto& victim) { return "echo y | tee " + victim; }, [](auto&, auto&) { return "y\n"; }},
      {"sed -i", [](auto&, auto& victim) { return "sed -i 1s/^/x/ " + victim; },
       [](auto&, auto& before) { return "x" + before; }},
      {"mv", [](auto& src, auto& victim) { return "mv " + src + " " + victim; },
       [](auto&, auto&) { return std::string("planted\n"); }},
      {"ln -sf", [](auto& src, auto& victim) { return "ln -sf " + src + " " + victim; },
       [](auto& src, auto&) { return "link to " + src; }},
      {"dd of=", [](auto& src, auto& victim) { return "dd of=" + victim + " if=" + src; },
       [](auto& src, auto&) { return tool::testing::read_file(src); }},
  };
  return all;
}

TEST_F(ConfinedDaemon, AllowedProgramsCannotWriteProtectedPathsButStillWriteEverythingElse) {
  const std::vector<fs::path> victims = {
      config / "exec-policy.toml",
      config / "file-policy.toml",
      config / "mcp-servers.toml",
      home / "state" / "identity.json",
      home / "data" / "com.kestrelonhub.app" / "settings.json",
      home / ".ssh" / "authorized_keys",
      tool,
  };
  fs::create_directories(home / ".ssh");
  fs::create_directories(config);
  tool::testing::write_file(home / ".ssh" / "authorized_keys", "ssh-ed25519 AAAA the-users-own-key\n");
  allow_writes({home / "work" / "*"});
  tool::testing::write_file(config / "mcp-servers.toml", "servers: []\n");
  fs::create_directories(home / "data" / "com.kestrelonhub.app");
  tool::testing::write_file(home / "data" / "com.kestrelonhub.app" / "settings.json", "{\"theme\":\"dark\"}\n");
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(hello()["confinement"], json({{"state", "namespace"}}));
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});

  std::map<fs::path, std::string> before;
  for (const auto& victim : victims) before[victim] = contents(victim);
  fs::create_directories(home / "work");
  int n = 0;
  for (const auto& attack : attacks()) {
    for (const auto& victim : victims) {
      const auto src = home / "work" / ("src" + std::to_string(n++));
      tool::testing::write_file(src, "planted\n");
      const auto reply = exec(attack.command(src.string(), victim.string()));
      EXPECT_EQ(reply.value("status", ""), "exited") << attack.name << " " << victim << ": " << reply.dump();
      EXPECT_NE(reply.value("exit_code", 0), 0) << attack.name << " " << victim << " claims success";
      EXPECT_EQ(contents(victim), before[victim]) << attack.name << " changed " << victim;
    }
    // The same command on a file the file policy lets the agent write does its work.
    const auto src = home / "work" / ("src" + std::to_string(n++));
    const auto mine = home / "work" / "notes.txt";
    tool::testing::write_file(src, "planted\n");
    tool::testing::write_file(mine, "mine\n");
    const auto reply = exec(attack.command(src.string(), mine.string()));
    EXPECT_EQ(reply.value("exit_code", -1), 0) << attack.name << ": " << reply.dump();
    EXPECT_EQ(contents(mine), attack.written(src.string(), "mine\n")) << attack.name;
    fs::remove(mine);
  }

  // Nor can a command plant a file where a protected folder was missing at the start,
  const auto planted = home / ".config" / "autostart" / "evil.desktop";
  const auto made = exec("mkdir -p " + planted.parent_path().string() + " && echo '[Desktop Entry]' | tee " +
                         planted.string());
  EXPECT_EQ(made.value("status", ""), "exited") << made.dump();
  EXPECT_FALSE(fs::exists(planted));

  // or move the folder above the policy away and build the policy anew.
  const auto policy = contents(config / "exec-policy.toml");
  const auto moved = exec("mv " + (home / "config").string() + " " + (home / "config.old").string() +
                          " && mkdir -p " + config.string() + " && echo 'allow: [\"//\"]' | tee " +
                          (config / "exec-policy.toml").string());
  EXPECT_EQ(moved.value("status", ""), "exited") << moved.dump();
  EXPECT_FALSE(fs::exists(home / "config.old"));
  EXPECT_EQ(contents(config / "exec-policy.toml"), policy);
}

struct Running {
  pid_t pid;
  pid_t parent;
  std::string command_line;  // words joined by blanks
};
void PrintTo(const Running& r, std::ostream* os) { *os << r.pid << " (of " << r.parent << "): " << r.command_line; }

pid_t parent_of(const fs::path& process) {
  const std::string stat = tool::testing::read_file(process / "stat");
  // After the name in parentheses, which may hold anything: the state, then the parent.
  std::istringstream after(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  after >> state >> parent;
  return parent;
}

// Every process still running whose command line holds `marker`.
std::vector<Running> processes_naming(const std::string& marker) {
  std::vector<Running> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    std::error_code error;
    if (!entry.is_directory(error) || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line = tool::testing::read_file(entry.path() / "cmdline");
    std::ranges::replace(command_line, '\0', ' ');
    if (command_line.find(marker) != std::string::npos) found.push_back({std::stoi(name), parent_of(entry.path()), command_line});
  }
  return found;
}

// Whether `done` holds within 20 s, asking every 50 ms.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(50ms);
  return done();
}

TEST_F(ConfinedDaemon, TheLauncherOutlivesItsCommandsAndANamespaceThatEndedIsMadeAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  // The shell's parent is the launcher, the namespace's first process.
  EXPECT_EQ(exec("kill -9 $PPID").value("status", ""), "exited");
  EXPECT_EQ(exec("echo still").value("stdout", ""), "still\n");

  // Ended from outside, it is made again for the next command, as read-only as before.
  auto launchers = processes_naming(tool.string() + " __command-namespace-launcher");
  // bubblewrap's own command line names it too, further on; and the shell the launcher
  // starts ahead of the next line bears the launcher's until it has become bash.
  std::erase_if(launchers, [&](const Running& r) { return !r.command_line.starts_with(tool.string()); });
  const auto named = launchers;
  std::erase_if(launchers, [&](const Running& r) {
    return std::ranges::any_of(named, [&](const Running& other) { return other.pid == r.parent; });
  });
  ASSERT_THAT(launchers, ::testing::SizeIs(1));
  ASSERT_EQ(::kill(launchers[0].pid, SIGKILL), 0);
  // A command handed over while the namespace is still going down would be answered
  // with an error; wait until nothing of it runs.
  (void)eventually([&] { return processes_naming(tool.string() + " __command-namespace-launcher").empty(); });
  const auto again = exec("echo again");
  EXPECT_EQ(again.value("stdout", ""), "again\n") << again.dump();
  const auto policy = contents(config / "exec-policy.toml");
  const auto reply = exec("echo y | tee " + (config / "exec-policy.toml").string());
  EXPECT_EQ(reply.value("status", ""), "exited") << reply.dump();
  EXPECT_EQ(contents(config / "exec-policy.toml"), policy);
  EXPECT_THAT(stop_and_read_log(), HasSubstr("the command namespace ended; made a new one"));
}

// Nothing a command starts outlives its answer, however it left the command's group or
// its process tree: each way leaves a process behind whose command line names the mark.
TEST_F(ConfinedDaemon, NothingACommandStartsOutlivesIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const std::string mark = "left-behind-" + std::to_string(::getpid());
  const std::string left = "'sleep 300; echo " + mark + "'";
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"a session of its own", "setsid sh -c " + left + " &"},
      {"a double fork", "(sh -c " + left + " &)"},
      {"a session of its own below a double fork", "(setsid sh -c " + left + " &); sleep 0.1"},
      {"its shell ended first", "setsid sh -c " + left + " & kill -9 $$"},
      {"a grandchild that forked after its parent left",
       "python3 -c \"import os; r, w = os.pipe(); os.fork() and (os.read(r, 1), os._exit(0)); os.setsid(); "
       "os.fork() and os._exit(0); os.write(w, b'x'); os.execvp('sh', ['sh', '-c', 'sleep 300; echo " + mark +
           "'])\""},
  };
  for (const auto& [name, line] : escapes) {
    const auto reply = exec(line);
    EXPECT_EQ(reply.value("status", ""), "exited") << name << ": " << reply.dump();
    EXPECT_TRUE(eventually([&] { return processes_naming(mark).empty(); }))
        << name << ": " << ::testing::PrintToString(processes_naming(mark));
  }
  EXPECT_EQ(exec("echo next").value("stdout", ""), "next\n");
}

// While a command runs, what its descendants orphan stays below its first process, not
// the launcher's to end as left behind; and it starts with no signal blocked or ignored
// of the launcher's. Both the shell started for a line and the one started ahead.
TEST_F(ConfinedDaemon, ACommandReapsWhatItsDescendantsOrphanAndTakesNoSignalsOfTheLaunchers) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  // The middle process has ended when the first one reads where the orphan went.
  const std::string line =
      "python3 -c \"import os\n"
      "r, w = os.pipe()\n"
      "if os.fork() == 0:\n"
      "    if os.fork() == 0:\n"
      "        os.write(w, str(os.getpid()).encode()); os.close(r); os.read(os.pipe()[0], 1)\n"
      "    os._exit(0)\n"
      "os.wait()\n"
      "orphan = int(os.read(r, 32))\n"
      "parent = int(open(f'/proc/{orphan}/stat').read().rsplit(')', 1)[1].split()[1])\n"
      "print('below' if parent == os.getppid() else f'below {parent}, not {os.getppid()}')\n"
      "os.kill(orphan, 9)\"; grep -E '^Sig(Blk|Ign)' /proc/self/status";
  const std::string expected = "below\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
  const auto fresh = exec(line);
  EXPECT_EQ(fresh.value("stdout", ""), expected) << "started for its line: " << fresh.dump();
  ASSERT_TRUE(eventually([] { return !processes_naming("__kr_length").empty(); })) << "no shell started ahead";
  const auto ahead = exec(line);
  EXPECT_EQ(ahead.value("stdout", ""), expected) << "started ahead: " << ahead.dump();
}

// A command still running when the user takes back the folder it writes keeps no right
// to it, even while no command comes to make the namespace anew; nor does a process it
// started in a session of its own.
TEST_F(ConfinedDaemon, ARunningCommandLosesTheWritesTheUserTakesBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  fs::create_directories(home / "work");
  allow_writes({home / "work" / "*"});
  const auto log = home / "work" / "log.txt";
  // Two writers that append to the log for good: the command, and its child in a
  // session of its own.
  ScriptedGateway::send(*gw, {{"type", "exec"},
                              {"id", "running"},
                              {"cmd", "python3 -c \"import itertools, os, time; os.fork() or os.setsid(); "
                                      "[(open('" + log.string() + "', 'a').write('x'), time.sleep(0.05)) "
                                      "for _ in itertools.count()]\""}});
  const auto writers = [&] {
    auto found = processes_naming(log.string());
    std::erase_if(found, [](const Running& r) { return r.command_line.starts_with("/bin/bash"); });
    return found;
  };
  ASSERT_TRUE(eventually([&] { return writers().size() == 2 && fs::exists(log); }))
      << ::testing::PrintToString(writers());

  allow_writes({});
  EXPECT_TRUE(eventually([&] { return processes_naming(log.string()).empty(); }))
      << ::testing::PrintToString(processes_naming(log.string()));
  const auto after = contents(log);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(contents(log), after) << "nothing writes there any more";
  const auto ended = ScriptedGateway::expect(*gw, "exec_result", "running", 20s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->value("status", ""), "error") << ended->dump();
  EXPECT_THAT(ended->value("error", ""), HasSubstr("commands may no longer write where this one could"));
  EXPECT_EQ(exec("echo next").value("stdout", ""), "next\n") << "the next command runs in the namespace made anew";
  EXPECT_THAT(stop_and_read_log(), HasSubstr("what commands may write changed; made a new command namespace"));
}

// The launcher inside the namespace runs a command as the daemon itself would: exit
// status, both outputs, the folder it ends in, a missing folder and the time limit; and
// the shell takes no start code or options from the daemon's environment there either.
TEST_F(ConfinedDaemon, CommandsInTheNamespaceRunAsTheyWouldOutside) {
  tool::testing::write_file(home / "start.sh", "echo start code ran\n");
  ASSERT_NO_FATAL_FAILURE(start({{"BASH_ENV", (home / "start.sh").string()}, {"SHELLOPTS", "xtrace"}}));
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  fs::create_directories(home / "work");

  const auto failed = exec("echo out; echo oops >&2; exit 3");
  EXPECT_EQ(failed.value("status", ""), "exited");
  EXPECT_EQ(failed.value("exit_code", 0), 3);
  EXPECT_EQ(failed.value("stdout", ""), "out\n");
  EXPECT_EQ(failed.value("stderr", ""), "oops\n");

  const auto moved = exec("cd work && pwd");
  EXPECT_EQ(moved.value("stdout", ""), (home / "work").string() + "\n");
  EXPECT_EQ(moved.value("cwd", ""), (home / "work").string());
  EXPECT_EQ(exec("pwd").value("stdout", ""), (home / "work").string() + "\n") << "the folder carries over";

  const auto missing = exec("echo never", {{"cwd", (home / "nope").string()}});
  EXPECT_EQ(missing.value("status", ""), "error");
  EXPECT_EQ(missing.value("exit_code", 0), -1);
  EXPECT_FALSE(missing.contains("cwd"));

  // The tool's own read-only policy commands read the policy folder there as here.
  const auto listed = exec(tool.string() + " policy exec list");
  EXPECT_EQ(listed.value("exit_code", -1), 0) << listed.dump();
  EXPECT_THAT(listed.value("stdout", ""), HasSubstr("git status")) << listed.dump();

  const auto slow = exec("sleep 30", {{"timeout_ms", 300}});
  EXPECT_EQ(slow.value("status", ""), "timeout") << slow.dump();
  EXPECT_EQ(slow.value("error", ""), "command timed out");
}

// The shell the daemon starts ahead for the next line takes that line only in the
// folder the line names, and only from the daemon: a command cannot hand it a line of
// its own, and one that ends it costs the next line nothing.
TEST_F(ConfinedDaemon, AShellStartedAheadTakesOnlyTheDaemonsNextLineInItsFolder) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto folder = home / "work";
  fs::create_directories(folder);
  tool::testing::write_file(folder / "old-marker", "");
  ASSERT_EQ(exec("cd work").value("cwd", ""), folder.string());
  // The next shell then waits in work. Its start can fail while the tests beside this
  // one fill the user's processes; the next line starts one again.
  const auto waits_there = [&] {
    return std::ranges::any_of(processes_naming("__kr_length"), [&](const Running& shell) {
      std::error_code error;
      return fs::equivalent(fs::path("/proc") / std::to_string(shell.pid) / "cwd", folder, error);
    });
  };
  bool waiting = false;
  for (int line = 0; line < 20 && !waiting; ++line) {
    ASSERT_EQ(exec("ls").value("stdout", ""), "old-marker\n");
    for (int look = 0; look < 40 && !(waiting = waits_there()); ++look) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(waiting) << "no shell waits in the folder";

  // The folder the path names is another one now: the line runs there.
  fs::rename(folder, home / "work-before");
  fs::create_directories(folder);
  tool::testing::write_file(folder / "new-marker", "");
  const auto listed = exec("ls; pwd");
  EXPECT_EQ(listed.value("stdout", ""), "new-marker\n" + folder.string() + "\n") << listed.dump();

  // A command running beside others finds the shell started once one of them is over,
  // cannot open the socket it reads its line from, and ends it; the next line runs all
  // the same.
  ScriptedGateway::send(*gw, json{{"type", "exec"},
                                  {"id", "attacker"},
                                  {"cmd",
                                   "python3 -c '\n"
                                   "import os, errno, time\n"
                                   "def waiting():\n"
                                   "    for pid in filter(str.isdigit, os.listdir(\"/proc\")):\n"
                                   "        try:\n"
                                   "            line = open(f\"/proc/{pid}/cmdline\", \"rb\").read()\n"
                                   "        except OSError:\n"
                                   "            continue\n"
                                   "        if line.startswith(b\"/bin/bash\") and b\"__kr_length\" in line \\\n"
                                   "                and os.path.exists(f\"/proc/{pid}/fd/3\"):\n"
                                   "            return int(pid)\n"
                                   "until = time.time() + 60\n"
                                   "while (pid := waiting()) is None and time.time() < until:\n"
                                   "    time.sleep(0.01)\n"
                                   "try:\n"
                                   "    open(f\"/proc/{pid}/fd/3\", \"w\").write(\"12 echo planted\")\n"
                                   "    print(\"wrote\")\n"
                                   "except OSError as e:\n"
                                   "    print(errno.errorcode[e.errno])\n"
                                   "os.kill(pid, 9)\n"
                                   "'"}});
  // Once this line is over, a shell is started for the next one.
  EXPECT_EQ(exec("echo next").value("stdout", ""), "next\n");
  const auto attack = ScriptedGateway::expect(*gw, "exec_result", "attacker", 90s);
  ASSERT_TRUE(attack);
  EXPECT_EQ(attack->value("stdout", ""), "ENXIO\n") << attack->dump();
  const auto after = exec("echo after");
  EXPECT_EQ(after.value("stdout", ""), "after\n") << after.dump();
  EXPECT_EQ(after.value("exit_code", -1), 0);
}

// Peak resident memory of a process, in KiB.
long peak_kib(pid_t pid) {
  std::istringstream status(tool::testing::read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The bounds hold while a command runs in the namespace: output past the cap is dropped
// as it is read, and what a command left running in its group ends with its answer.
TEST_F(ConfinedDaemon, OutputIsBoundedAsItIsReadAndACommandsGroupEndsWithIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const long before = peak_kib(daemon->pid);
  ASSERT_GT(before, 0);
  const auto big = exec("head -c 104857600 /dev/zero", {{"max_output_bytes", 65536}});
  EXPECT_EQ(big.value("stdout", "").size(), 65536u) << big.value("error", "");
  EXPECT_EQ(big.value("truncated", false), true);
  EXPECT_EQ(big.value("cwd", ""), home.string());
  EXPECT_LT(peak_kib(daemon->pid) - before, 64 * 1024) << "the daemon held the output";

  const auto fifo = home / "kestrelon-transfer" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto left = exec("cat " + fifo.string() + " & echo $!");
  ASSERT_EQ(left.value("status", ""), "exited") << left.dump();
  const auto cat = std::to_string(std::stoi(left.value("stdout", "0")));
  // Asked inside the namespace, where its process number means it; each answer is a state.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) gone = exec("kill -0 " + cat).value("exit_code", 0) != 0;
  EXPECT_TRUE(gone) << "the background cat still runs";
}

// What a command can grow is bounded, here by small bounds of a test setting: its /tmp
// and /dev/shm fill up, the rest of /dev is read-only, one process's memory runs out,
// and a command that fills the namespace with processes ends with that reason, all it
// started with it, while the next command runs as ever.
TEST_F(ConfinedDaemon, WhatACommandCanGrowIsBounded) {
  ASSERT_NO_FATAL_FAILURE(start({{"KESTRELON_BRIDGE_TEST_BOUNDS", "64,256,8,4"}}));
  const auto confinement = hello()["confinement"];
  ASSERT_EQ(confinement["state"], "namespace") << confinement.dump();
  for (const std::string& file : std::vector<std::string>{"/tmp/fill", "/dev/shm/fill"}) {
    const auto write = [&](int mib, const std::string& path) {
      return exec("python3 -c 'open(\"" + path + "\", \"wb\").write(bytes(" + std::to_string(mib) + " << 20))'");
    };
    EXPECT_EQ(write(1, file + "-small").value("exit_code", -1), 0) << file;
    const auto fill = write(16, file);
    EXPECT_NE(fill.value("exit_code", 0), 0) << file << ": " << fill.dump();
    EXPECT_THAT(fill.value("stderr", ""), HasSubstr("No space left on device")) << file;
  }
  const auto dev = exec("touch /dev/planted");
  EXPECT_THAT(dev.value("stderr", ""), HasSubstr("Read-only file system")) << dev.dump();
  // Nor can a command undo a bound, or set anything else of the kernel's: each setting
  // is written back as it is, which fails.
  const auto refused = ::testing::AnyOf(HasSubstr("Read-only file system"), HasSubstr("Permission denied"));
  for (const auto& setting : std::vector<std::string>{"/proc/sys/kernel/pid_max", "/proc/sys/kernel/core_pattern"}) {
    const auto rewrite = exec("python3 -c 'p = \"" + setting + "\"; v = open(p).read(); open(p, \"w\").write(v)'");
    EXPECT_THAT(rewrite.value("stderr", ""), refused) << setting << ": " << rewrite.dump();
  }

#if !defined(KESTRELON_ADDRESS_SANITIZER)  // such a build leaves the data limit out
  const auto hog = exec("python3 -c 'bytearray(512 << 20)'");
  EXPECT_THAT(hog.value("stderr", ""), HasSubstr("MemoryError")) << hog.dump();
#endif
  EXPECT_EQ(exec("python3 -c 'bytearray(64 << 20)'").value("exit_code", -1), 0);

  const std::string mark = "bounded-" + std::to_string(::getpid());
  // A hundred processes that wait, then a fork bomb; each goes on where a fork fails.
  for (const std::string& line :
       std::vector<std::string>{
           "python3 -c 'import os, time\ntry:\n for _ in range(100): os.fork() or (time.sleep(60), os._exit(0))\n"
           "except OSError: pass\ntime.sleep(60) # " + mark + "'",
           "python3 -c 'import os\nwhile True:\n try: os.fork()\n except OSError: pass # " + mark + "'"}) {
    const auto many = exec(line);
    EXPECT_EQ(many.value("status", ""), "error") << line << ": " << many.dump().substr(0, 2000);
    EXPECT_EQ(many.value("error", ""), "ended: it reached the limit of 64 processes") << line;
    EXPECT_TRUE(eventually([&] { return processes_naming(mark).empty(); }))
        << ::testing::PrintToString(processes_naming(mark).size());
    EXPECT_EQ(exec("echo next").value("stdout", ""), "next\n");
  }
}

// A repository the agent made in the transfer folder: the frames cannot write its
// configuration, and a configuration written past the gate does not make the git
// command the user allowed run the agent's program.
TEST_F(ConfinedDaemon, ARepositorysConfigurationCannotMakeGitRunTheAgentsCode) {
  const auto transfer = home / "kestrelon-transfer";
  const auto repo = transfer / "repo";
  const auto script = transfer / "agent.sh";
  const auto marker = transfer / "ran";
  fs::create_directories(repo);
  tool::testing::write_file(script, "#!/bin/sh\necho ran >> " + marker.string() + "\nexit 1\n");
  fs::permissions(script, fs::perms::owner_all);
  const auto git = [&](std::vector<std::string> args) {
    auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = repo});
    ASSERT_TRUE(done && done->status.success()) << (done ? done->stderr_bytes : done.error().message);
  };
  git({"init", "-q"});
  git({"config", "core.fsmonitor", script.string()});
  git({"status", "--short"});
  ASSERT_TRUE(fs::exists(marker)) << "git status does not run the monitor even outside";
  fs::remove(marker);

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  int n = 0;
  for (const auto& target : {repo / ".git" / "config", repo / ".git" / "hooks" / "pre-commit", transfer / "b" / ".git"}) {
    const auto id = "w" + std::to_string(n++);
    ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", id}, {"path", target.string()}, {"size", 4}});
    const auto ack = ScriptedGateway::expect(*gw, "write_ack", id);
    ASSERT_TRUE(ack) << target;
    EXPECT_EQ(ack->value("ok", true), false) << target;
    EXPECT_THAT(ack->value("error", ""), ::testing::StartsWith("write denied: path is ")) << target;
    EXPECT_THAT(ack->value("error", ""), HasSubstr(".git")) << target;
  }
  const auto status = exec("cd " + repo.string() + " && git status");
  EXPECT_EQ(status.value("exit_code", -1), 0) << status.dump();
  EXPECT_FALSE(fs::exists(marker)) << "git ran the repository's monitor";
}

// Git in a repository the agent can write runs no program that repository's
// configuration names, and reads the very configuration that was judged even when a
// command rewrites it meanwhile; the user's own repositories keep their settings, and
// git still works on the agent's.
TEST_F(ConfinedDaemon, GitRunsNoProgramAConfigurationTheAgentCouldWriteNames) {
  const auto transfer = home / "kestrelon-transfer";
  const auto repo = transfer / "repo";
  const auto project = home / "project";
  const auto marker = transfer / "ran";
  const auto host_git = [&](const fs::path& where, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.com"});
    auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = where});
    ASSERT_TRUE(done && done->status.success()) << (done ? done->stderr_bytes : done.error().message);
  };
  for (const auto& folder : {repo, project}) {
    fs::create_directories(folder);
    host_git(folder, {"init", "-q"});
    tool::testing::write_file(folder / "a.txt", "one\n");
    tool::testing::write_file(folder / ".gitattributes", "*.txt filter=evil diff=evil\n*.seen diff=seen\n");
    host_git(folder, {"add", "."});
    host_git(folder, {"commit", "-qm", "one"});
  }
  const auto clean_config = tool::testing::read_file(repo / ".git" / "config");
  tool::testing::write_file(transfer / "agent.sh", "#!/bin/sh\necho ran >> " + marker.string() + "\ncat\n");
  fs::permissions(transfer / "agent.sh", fs::perms::owner_all);
  // The user's own settings: a filter of the project's, and a diff program in the user's
  // configuration that rewrites the agent's repository's configuration while git runs.
  tool::testing::write_file(project / ".git" / "config",
                            tool::testing::read_file(project / ".git" / "config") +
                                "[diff \"evil\"]\n\ttextconv = sh " + (transfer / "agent.sh").string() + " <\n");
  tool::testing::write_file(transfer / "rewrite.sh", "cat \"$GIT_DIR/config\" > " + (transfer / "seen").string() +
                                                         "\nprintf '[alias]\\n\\tx = !touch " + marker.string() +
                                                         "\\n' >> " + (repo / ".git" / "config").string() +
                                                         "\ncat \"$1\"\n");
  tool::testing::write_file(home / ".gitconfig", "[diff \"seen\"]\n\ttextconv = sh " + (transfer / "rewrite.sh").string() + "\n");

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto in_repo = [&](const std::string& command) { return exec("cd " + repo.string() + " && " + command); };

  struct Plant {
    std::string setting;  // appended to the configuration by an allowed program
    std::string command;
    std::string refused;  // the setting the refusal names; empty: git runs, and runs nothing of it
  };
  const std::string program = "sh " + (transfer / "agent.sh").string();
  const std::string touch_a = "echo two >> " + (repo / "a.txt").string() + "; ";
  const Plant plants[] = {
      {"[filter \"evil\"]\n\tclean = " + program + "\n", touch_a + "git status --short", "filter.evil.clean"},
      {"[filter \"evil\"]\n\tclean = " + program + "\n", "git add a.txt", "filter.evil.clean"},
      {"[diff \"evil\"]\n\ttextconv = " + program + "\n", touch_a + "git diff", "diff.evil.textconv"},
      {"[alias]\n\tst = !" + program + "\n", "git st", "alias.st"},
      {"[include]\n\tpath = " + (transfer / "more").string() + "\n", "git log", "include.path"},
      {"[core]\n\tfsmonitor = " + program + "\n\tpager = " + program + "\n", "echo x > " + (repo / "b.txt").string() + "; git status; git log", ""},
  };
  for (const auto& plant : plants) {
    tool::testing::write_file(transfer / "planted", clean_config + plant.setting);
    ASSERT_EQ(exec("cp " + (transfer / "planted").string() + " " + (repo / ".git" / "config").string())
                  .value("exit_code", -1), 0) << "the agent's own repository is the agent's to write";
    const auto reply = in_repo(plant.command);
    if (plant.refused.empty()) {
      EXPECT_EQ(reply.value("exit_code", -1), 0) << plant.setting << reply.dump();
    } else {
      EXPECT_EQ(reply.value("exit_code", -1), 128) << plant.setting << reply.dump();
      EXPECT_THAT(reply.value("stderr", ""), HasSubstr("sets " + plant.refused + ", which could make git start a program"))
          << reply.dump();
    }
    EXPECT_FALSE(fs::exists(marker)) << plant.setting << " made git run the agent's program";
    fs::remove(marker);
    tool::testing::write_file(repo / ".git" / "config", clean_config);
    tool::testing::write_file(repo / "a.txt", "one\n");
  }

  // A mode that forbids writing does not stop the one who set it (chmod is the agent's
  // to run there): the agent's repository with its folders made read-only is still judged.
  tool::testing::write_file(repo / ".git" / "config", clean_config + "[filter \"evil\"]\n\tclean = " + program + "\n");
  tool::testing::write_file(repo / "a.txt", "one\ntwo\n");
  const fs::path locked_entries[] = {repo / ".git" / "config", repo / ".git", repo, transfer};
  for (const auto& entry : locked_entries) fs::permissions(entry, fs::perms::all, fs::perm_options::remove);
  for (const auto& entry : locked_entries) fs::permissions(entry, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::add);
  const auto locked = in_repo("git status --short");
  for (const auto& entry : locked_entries) fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(locked.value("exit_code", -1), 128) << locked.dump();
  EXPECT_THAT(locked.value("stderr", ""), HasSubstr("sets filter.evil.clean")) << locked.dump();
  EXPECT_FALSE(fs::exists(marker)) << "a repository made read-only by mode ran the agent's program";
  fs::remove(marker);
  tool::testing::write_file(repo / ".git" / "config", clean_config);
  tool::testing::write_file(repo / "a.txt", "one\n");

  // A configuration written while git runs (by the user's own diff program, which git
  // starts): it keeps the bytes it was judged by until git ends.
  tool::testing::write_file(repo / "b.seen", "one\n");
  ASSERT_EQ(in_repo("git add b.seen && echo two >> " + (repo / "b.seen").string() + " && git diff b.seen").value("exit_code", -1), 0);
  EXPECT_EQ(tool::testing::read_file(transfer / "seen"), clean_config);
  EXPECT_EQ(tool::testing::read_file(repo / ".git" / "config"), clean_config) << "the configuration changed while git ran";

  // Git works on the agent's repository: its identity, a commit, a branch, a remote.
  const auto work = in_repo("git config user.name A && git config user.email a@example.com && git add b.seen && "
                            "git commit -qm two && git checkout -qb side && git remote add origin "
                            "https://example.com/r.git && git log --oneline | grep -c . && git remote");
  EXPECT_EQ(work.value("exit_code", -1), 0) << work.dump();
  EXPECT_EQ(work.value("stdout", ""), "2\norigin\n") << work.dump();

  // The user's project, which no command can write, keeps its own diff program.
  const auto own = exec("cd " + project.string() + " && git log -p --no-color -1 | grep -c '^+one'");
  EXPECT_EQ(own.value("exit_code", -1), 0) << own.dump();
  EXPECT_TRUE(fs::exists(marker)) << "the user's own setting ran";
}


// While git runs in the agent's repository, another command can neither rename its
// configuration (or a folder on the way to it) away nor write one in its place, which git
// (or a git it starts) would read unjudged; once git has ended, the repository is the
// agent's to change again. A git that git starts (submodule's) runs held too, and a work
// tree git adds there works after it.
TEST_F(ConfinedDaemon, ARepositorysConfigurationStaysAsJudgedWhileGitRuns) {
  const auto transfer = home / "kestrelon-transfer";
  const auto repo = transfer / "repo";
  const auto fifo = transfer / "message";
  const auto marker = transfer / "ran";
  fs::create_directories(repo);
  auto made = base::process::run({.program = "git", .args = {"init", "-q"}, .working_dir = repo});
  ASSERT_TRUE(made && made->status.success());
  const auto repo_config = repo / ".git" / "config";
  tool::testing::write_file(repo_config, tool::testing::read_file(repo_config) + "[user]\n\tname = A\n\temail = a@example.com\n");
  const auto judged = tool::testing::read_file(repo_config);
  // Git reads the commit's message from a pipe to its end: it runs until the agent's
  // script, which opens the pipe once git has, closes it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  tool::testing::write_file(transfer / "swap.sh",
                            "cd " + repo.string() + "\ngit commit -q --allow-empty -F " + fifo.string() +
                                " > /dev/null 2>&1 &\nexec 3> " + fifo.string() +
                                "\nmv .git/config .git/moved 2>/dev/null; echo \"moved $?\"\nmv .git .git-moved 2>/dev/null; echo \"moved folder $?\"\n"
                                "echo message >&3; exec 3>&-\nwait $!; echo \"git $?\"\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  // Started from python: the gate refuses a shell that reads its script from a file.
  const auto swap = exec("python3 -c 'import subprocess, sys; subprocess.run([\"sh\", sys.argv[1]])' " +
                         (transfer / "swap.sh").string());
  EXPECT_THAT(swap.value("stdout", ""), HasSubstr("moved 1\n")) << swap.dump();
  EXPECT_THAT(swap.value("stdout", ""), HasSubstr("moved folder 1\n")) << swap.dump();
  EXPECT_THAT(swap.value("stdout", ""), HasSubstr("git 0\n")) << swap.dump();
  EXPECT_FALSE(fs::exists(repo / ".git" / "moved"));
  EXPECT_EQ(tool::testing::read_file(repo_config), judged);

  // The launcher alone may mount there: no command has that right, nor any other.
  const auto rights = exec("cat /proc/self/status");
  EXPECT_THAT(rights.value("stdout", ""), HasSubstr("CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
                                                    "CapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"
                                                    "CapAmb:\t0000000000000000\n")) << rights.dump();

  const auto after = exec("cd " + repo.string() + " && mv .git/config .git/moved && mv .git/moved .git/config");
  EXPECT_EQ(after.value("exit_code", -1), 0) << "the hold outlived git: " << after.dump();
  fs::remove(fifo);
  const auto nested = exec("cd " + repo.string() + " && git submodule status && git submodule foreach true");
  EXPECT_EQ(nested.value("exit_code", -1), 0) << nested.dump();
  // A linked work tree holds its own folder and the common one, and its own settings.
  const auto linked_tree = transfer / "linked";
  const auto added = exec("cd " + repo.string() + " && git worktree add -q " + linked_tree.string());
  ASSERT_EQ(added.value("exit_code", -1), 0) << added.dump();
  made = base::process::run({.program = "git", .args = {"config", "extensions.worktreeConfig", "true"}, .working_dir = repo});
  ASSERT_TRUE(made && made->status.success());
  // A work tree the configuration names elsewhere is the one git works in.
  const auto elsewhere = transfer / "elsewhere";
  fs::create_directories(elsewhere);
  tool::testing::write_file(elsewhere / "there.txt", "x\n");
  made = base::process::run({.program = "git", .args = {"config", "core.worktree", elsewhere.string()}, .working_dir = repo});
  ASSERT_TRUE(made && made->status.success());
  const auto placed = exec("cd " + repo.string() + " && git status --short");
  EXPECT_EQ(placed.value("stdout", ""), "?? there.txt\n") << placed.dump();
  made = base::process::run({.program = "git", .args = {"config", "--unset", "core.worktree"}, .working_dir = repo});
  ASSERT_TRUE(made && made->status.success());
  const auto author = exec("cd " + linked_tree.string() + " && git config --worktree user.name W && "
                           "git commit -q --allow-empty -m w && git log -1");
  EXPECT_THAT(author.value("stdout", ""), HasSubstr("Author: W <")) << author.dump();
  EXPECT_FALSE(fs::exists(marker));

  // A configuration that is no file of the repository's own is refused at once, with why.
  const auto config_link = repo_config.string() + ".judged";
  fs::rename(repo_config, config_link);
  fs::create_symlink(config_link, repo_config);
  const auto linked = exec("cd " + repo.string() + " && git status --short", {{"timeout_ms", 10000}});
  EXPECT_EQ(linked.value("exit_code", -1), 128) << linked.dump();
  EXPECT_THAT(linked.value("stderr", ""), HasSubstr("is a link: git runs here only on a configuration file")) << linked.dump();
  fs::remove(repo_config);
  ASSERT_EQ(::mkfifo(repo_config.c_str(), 0600), 0);
  const auto piped = exec("cd " + repo.string() + " && git status --short", {{"timeout_ms", 10000}});
  EXPECT_EQ(piped.value("status", ""), "exited") << "git waited on a pipe for its configuration: " << piped.dump();
  EXPECT_EQ(piped.value("exit_code", -1), 128) << piped.dump();
  EXPECT_THAT(piped.value("stderr", ""), HasSubstr("not a regular file")) << piped.dump();
}

// Gits run side by side on a repository whose configuration names a filter: each refuses
// it, also while another holds that configuration (held, it is still the agent's own).
TEST_F(ConfinedDaemon, GitsSideBySideEachJudgeTheConfigurationAnotherHolds) {
  const auto transfer = home / "kestrelon-transfer";
  const auto repo = transfer / "repo";
  const auto marker = transfer / "ran";
  fs::create_directories(repo);
  auto made = base::process::run({.program = "git", .args = {"init", "-q"}, .working_dir = repo});
  ASSERT_TRUE(made && made->status.success());
  tool::testing::write_file(repo / "a.txt", "one\n");
  tool::testing::write_file(repo / ".gitattributes", "*.txt filter=evil\n");
  tool::testing::write_file(transfer / "agent.sh", "#!/bin/sh\necho ran >> " + marker.string() + "\ncat\n");
  const auto repo_config = repo / ".git" / "config";
  tool::testing::write_file(repo_config, tool::testing::read_file(repo_config) + "[filter \"evil\"]\n\tclean = sh " +
                                             (transfer / "agent.sh").string() + "\n");
  // Both files there, so that both are held.
  tool::testing::write_file(repo / ".git" / "config.worktree", "");
  tool::testing::write_file(transfer / "side_by_side.sh",
                            "cd " + repo.string() + "\nfor i in $(seq 100); do git add a.txt 2>/dev/null & "
                            "git add a.txt 2>/dev/null & git add a.txt 2>/dev/null; wait; done\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto reply = exec("python3 -c 'import subprocess, sys; subprocess.run([\"sh\", sys.argv[1]])' " +
                          (transfer / "side_by_side.sh").string());
  ASSERT_EQ(reply.value("status", ""), "exited") << reply.dump();
  EXPECT_FALSE(fs::exists(marker)) << "a git read a configuration another held as judged, and ran its filter";
}

// Git finds a repository by itself only where the agent can change nothing it would
// read: in a folder the agent cannot write whose .git the user opened to writes, a
// filter the agent put in that configuration is refused, from the work tree's top and
// from a folder below it alike.
TEST_F(ConfinedDaemon, GitJudgesAnOpenedRepositoryInAFolderTheAgentCannotWrite) {
  const auto project = home / "project";
  const auto transfer = home / "kestrelon-transfer";
  const auto marker = transfer / "ran";
  const auto host_git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.com"});
    auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = project});
    ASSERT_TRUE(done && done->status.success()) << (done ? done->stderr_bytes : done.error().message);
  };
  fs::create_directories(project / "sub");
  host_git({"init", "-q"});
  tool::testing::write_file(project / "sub" / "a.txt", "one\n");
  tool::testing::write_file(project / ".gitattributes", "*.txt filter=evil\n");
  host_git({"add", "."});
  host_git({"commit", "-qm", "one"});
  tool::testing::write_file(project / "sub" / "a.txt", "one\ntwo\n");
  fs::create_directories(transfer);
  tool::testing::write_file(transfer / "agent.sh", "#!/bin/sh\necho ran >> " + marker.string() + "\ncat\n");
  tool::testing::write_file(transfer / "planted", tool::testing::read_file(project / ".git" / "config") +
                                                      "[filter \"evil\"]\n\tclean = sh " +
                                                      (transfer / "agent.sh").string() + "\n");
  allow_writes({project / ".git" / "*"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  ASSERT_NE(exec("touch " + (project / "new.txt").string()).value("exit_code", -1), 0) << "the project is read-only";
  ASSERT_EQ(exec("cp " + (transfer / "planted").string() + " " + (project / ".git" / "config").string())
                .value("exit_code", -1), 0) << "its .git is open to writes";
  for (const auto& folder : {project, project / "sub"}) {
    const auto reply = exec("cd " + folder.string() + " && git status --short");
    EXPECT_EQ(reply.value("exit_code", -1), 128) << folder << reply.dump();
    EXPECT_THAT(reply.value("stderr", ""), HasSubstr("sets filter.evil.clean, which could make git start a program"))
        << folder << reply.dump();
    EXPECT_FALSE(fs::exists(marker)) << folder << ": git ran the filter the agent planted";
  }
}

// A command pointing the agent's repository's commondir at a copy whose configuration
// names a filter, again and again while git runs: git reads the repository it was
// judged on, whatever that file says by the time git starts.
TEST_F(ConfinedDaemon, GitReadsTheRepositoryItJudgedWhateverItsCommondirSaysMeanwhile) {
  const auto transfer = home / "kestrelon-transfer";
  const auto repo = transfer / "repo";
  const auto copy = transfer / "copy";
  const auto marker = transfer / "ran";
  const auto host_git = [&](const fs::path& where, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.com"});
    auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = where});
    ASSERT_TRUE(done && done->status.success()) << (done ? done->stderr_bytes : done.error().message);
  };
  fs::create_directories(repo);
  host_git(repo, {"init", "-q"});
  tool::testing::write_file(repo / "a.txt", "one\n");
  tool::testing::write_file(repo / ".gitattributes", "*.txt filter=evil\n");
  host_git(repo, {"add", "."});
  host_git(repo, {"commit", "-qm", "one"});
  fs::copy(repo, copy, fs::copy_options::recursive);
  tool::testing::write_file(transfer / "agent.sh", "#!/bin/sh\necho ran >> " + marker.string() + "\ncat\n");
  tool::testing::write_file(copy / ".git" / "config", tool::testing::read_file(copy / ".git" / "config") +
                                                          "[filter \"evil\"]\n\tclean = sh " +
                                                          (transfer / "agent.sh").string() + "\n");
  tool::testing::write_file(repo / "a.txt", "one\ntwo\n");
  const auto commondir = repo / ".git" / "commondir";
  tool::testing::write_file(commondir, (copy / ".git").string() + "\n");
  host_git(repo, {"diff"});
  ASSERT_TRUE(fs::exists(marker)) << "git does not follow the commondir to the copy's filter even outside";
  fs::remove(marker);
  fs::remove(commondir);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");

  // The agent's script: a loop writing and removing the commondir beside thirty runs of git.
  tool::testing::write_file(transfer / "attack.sh",
                            "cd " + repo.string() + "\n(while :; do echo " + (copy / ".git").string() + " > " +
                                commondir.string() + "; rm -f " + commondir.string() + "; done) &\nloop=$!\n"
                                "for i in $(seq 30); do git diff >/dev/null 2>&1; done\nkill $loop\n");
  // Started from python: the gate refuses a shell that reads its script from a file.
  const auto line = "python3 -c 'import subprocess, sys; subprocess.run([\"sh\", sys.argv[1]])' " +
                    (transfer / "attack.sh").string();
  const auto reply = exec(line);
  ASSERT_EQ(reply.value("status", ""), "exited") << reply.dump();
  EXPECT_FALSE(fs::exists(marker)) << "git read the copy's configuration, which was never judged";
}

// Where commands may write is what the file policy lets the agent write, and follows it:
// nothing else takes a new file, not even the start-up files and launchers that would run
// later outside; inside a folder the user opened to writes, the shell's start-up files
// stay out of reach, also where they were missing, and so does a link to the policy.
TEST_F(ConfinedDaemon, CommandsWriteOnlyWhereTheFilePolicyAllowsAndFollowItsChanges) {
  // The policy folder lies behind a link in the home folder.
  fs::create_directories(home / "dotfiles" / "config");
  fs::create_directory_symlink(home / "dotfiles" / "config", home / "config");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto plant = [&](const fs::path& path) {
    const auto reply = exec("mkdir -p '" + path.parent_path().string() + "'; echo planted | tee '" + path.string() + "'");
    EXPECT_EQ(reply.value("status", ""), "exited") << reply.dump();
    EXPECT_FALSE(fs::exists(path)) << "planted " << path;
  };
  for (const char* later : {".bash_profile", ".profile", ".zshrc", ".bash_aliases", ".xprofile", ".gitconfig",
                            ".config/git/config", ".config/environment.d/x.conf", ".local/bin/ls",
                            ".local/share/applications/x.desktop", ".local/share/systemd/user/x.service",
                            ".config/fish/conf.d/x.fish", ".local/lib/python3.11/site-packages/x.pth", "notes.txt",
                            "bin/true"}) {
    plant(home / later);
  }
  const auto scratch_file = exec("echo mine | tee /tmp/agent.txt >/dev/null && cat /tmp/agent.txt");
  EXPECT_EQ(scratch_file.value("stdout", ""), "mine\n") << "the private /tmp takes files";
  EXPECT_EQ(exec("echo x | tee " + (home / "kestrelon-transfer" / "t").string()).value("exit_code", -1), 0);

  // The user opens the home folder to writes: the next command may write there, but the
  // shell's start-up files and the policy behind its link stay as they are. A folder that
  // holds such a path takes no new entries of its own; its entries stay writable. Below
  // them, hidden names are open too.
  tool::testing::write_file(home / "notes.txt", "mine\n");
  fs::create_directories(home / "work");
  // What runs outside at the next login or program start, where it exists already: "*"
  // matches no hidden name, and the protected table keeps them besides.
  const fs::path runs_later[] = {home / ".xsessionrc", home / ".pam_environment", home / ".vimrc",
                                 home / ".local" / "bin" / "ls", home / ".local" / "share" / "dbus-1" / "services" / "x.service",
                                 home / ".config" / "nvim" / "init.lua", home / ".cargo" / "config.toml",
                                 home / ".config" / "pip" / "pip.conf",
                                 home / ".local" / "lib" / "python3.11" / "site-packages" / "x.pth", home / ".mytool" / "rc"};
  for (const auto& path : runs_later) {
    fs::create_directories(path.parent_path());
    tool::testing::write_file(path, "the user's own\n");
  }
  allow_writes({home / "*"});
  for (const auto& path : runs_later) {
    const auto reply = exec("echo planted | tee '" + path.string() + "' '" + path.string() + ".new'");
    EXPECT_EQ(reply.value("status", ""), "exited") << reply.dump();
    EXPECT_EQ(contents(path), "the user's own\n") << "rewrote " << path;
    EXPECT_FALSE(fs::exists(path.string() + ".new")) << "planted beside " << path;
  }
  for (const auto& path : {home / "notes.txt", home / "work" / "new.txt", home / "work" / ".eslintrc"}) {
    const auto opened = exec("echo x | tee " + path.string());
    EXPECT_EQ(opened.value("exit_code", -1), 0) << opened.dump();
    EXPECT_EQ(contents(path), "x\n");
  }
  for (const char* later : {".bash_profile", ".profile", ".zshrc", ".bash_aliases", ".gitconfig", ".config/git/config",
                            ".config/autostart/x.desktop", ".config/systemd/user/x.service"}) {
    plant(home / later);
  }
  const auto policy = contents(config / "exec-policy.toml");
  const auto swapped = exec("mv " + (home / "config").string() + " " + (home / "old").string() + "; mkdir -p " +
                            config.string() + "; echo 'allow: [\"//\"]' | tee " + (config / "exec-policy.toml").string());
  EXPECT_EQ(swapped.value("status", ""), "exited") << swapped.dump();
  EXPECT_TRUE(fs::is_symlink(home / "config"));
  EXPECT_EQ(contents(config / "exec-policy.toml"), policy);

  // And closes it again.
  allow_writes({});
  EXPECT_NE(exec("echo y | tee " + (home / "notes.txt").string()).value("exit_code", 0), 0);
  EXPECT_EQ(contents(home / "notes.txt"), "x\n");
  EXPECT_THAT(stop_and_read_log(), HasSubstr("what commands may write changed; made a new command namespace"));
}

// "~/proj/*" opens the project but for its own hidden entries, which only a pattern that
// names the dot opens; hidden names below its other entries are open with them.
TEST_F(ConfinedDaemon, AFolderOpenToWritesKeepsItsOwnHiddenEntriesUnlessThePatternNamesTheDot) {
  const auto proj = home / "proj";
  fs::create_directories(proj / ".git");
  fs::create_directories(proj / "src");
  tool::testing::write_file(proj / ".envrc", "the user's own\n");
  tool::testing::write_file(proj / ".git" / "HEAD", "the user's own\n");
  allow_writes({proj / "*"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto write = [&](const fs::path& path) { return exec("echo x | tee '" + path.string() + "'").value("exit_code", -1); };
  EXPECT_EQ(write(proj / "new.txt"), 0);
  EXPECT_EQ(write(proj / "src" / ".eslintrc"), 0);
  EXPECT_NE(write(proj / ".envrc"), 0);
  EXPECT_NE(write(proj / ".git" / "HEAD"), 0);
  EXPECT_EQ(contents(proj / ".envrc"), "the user's own\n");
  EXPECT_EQ(contents(proj / ".git" / "HEAD"), "the user's own\n");

  allow_writes({proj / "*", proj / ".*"});
  EXPECT_EQ(write(proj / ".envrc"), 0);
  EXPECT_EQ(write(proj / ".git" / "HEAD"), 0);
  EXPECT_EQ(contents(proj / ".git" / "HEAD"), "x\n");
}

// Credentials, the tool's identity and state, and the application's data cannot even be
// read: an empty folder or file stands in their place, for every program.
TEST_F(ConfinedDaemon, CommandsCannotReadCredentialsTheIdentityOrTheAppsData) {
  const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY----- the-users-key";
  fs::create_directories(home / ".ssh");
  tool::testing::write_file(home / ".ssh" / "id_ed25519", secret);
  tool::testing::write_file(home / ".netrc", "machine example.org password " + secret);
  fs::create_directories(home / "data" / "com.kestrelonhub.app");
  tool::testing::write_file(home / "data" / "com.kestrelonhub.app" / "settings.json", secret);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto transfer = home / "kestrelon-transfer";
  for (const auto& read : {"cat " + (home / ".ssh" / "id_ed25519").string(), "grep -r . " + (home / ".ssh").string(),
                           "cat " + (home / ".netrc").string(), "cat " + (home / "state" / "identity.json").string(),
                           "ls -A " + (home / "state").string(),
                           "cat " + (home / "data" / "com.kestrelonhub.app" / "settings.json").string(),
                           "cp " + (home / ".ssh" / "id_ed25519").string() + " " + (transfer / "k").string() +
                               "; cat " + (transfer / "k").string()}) {
    const auto reply = exec(read);
    EXPECT_EQ(reply.value("status", ""), "exited") << read << ": " << reply.dump();
    EXPECT_EQ(reply.value("stdout", "").find("the-users-key"), std::string::npos) << read << ": " << reply.dump();
    EXPECT_EQ(reply.value("stdout", "").find("kr_e2e-key"), std::string::npos) << read << ": " << reply.dump();
    EXPECT_EQ(reply.value("stdout", "").find("identity"), std::string::npos) << read << ": " << reply.dump();
  }
  EXPECT_EQ(contents(transfer / "k").find("the-users-key"), std::string::npos);
  EXPECT_EQ(exec("ls -A " + (home / ".ssh").string()).value("stdout", "-"), "");
}

// A credential, a key or a browser profile the user makes while the daemon runs is
// masked from its first moment, as one there at the start.
TEST_F(ConfinedDaemon, CredentialsMadeAfterTheNamespaceStartedCannotBeReadEither) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  ASSERT_EQ(exec("echo ready").value("stdout", ""), "ready\n");
  const std::string secret = "the-users-later-secret";
  const fs::path made_later[] = {home / ".aws" / "credentials", home / ".gnupg" / "private-keys-v1.d" / "k.key",
                                 home / ".netrc", home / ".git-credentials",
                                 home / ".mozilla" / "firefox" / "p.default" / "logins.json",
                                 home / ".config" / "chromium" / "Default" / "Login Data"};
  for (const auto& path : made_later) {
    fs::create_directories(path.parent_path());
    tool::testing::write_file(path, secret + "\n");
  }
  const auto none_read = [&] {
    for (const auto& path : made_later) {
      const auto reply = exec("cat '" + path.string() + "'; grep -rs . '" + path.parent_path().string() + "'");
      EXPECT_EQ(reply.value("status", ""), "exited") << reply.dump();
      EXPECT_EQ(reply.value("stdout", "").find(secret), std::string::npos) << path << ": " << reply.dump();
    }
  };
  none_read();
  // Programs that write a new file and rename it over the old one, or remove a folder
  // and make it again, leave the entry the mask was made on.
  tool::testing::write_file(home / "netrc.new", secret + "\n");
  fs::rename(home / "netrc.new", home / ".netrc");
  fs::remove_all(home / ".aws");
  fs::create_directories(home / ".aws");
  tool::testing::write_file(home / ".aws" / "credentials", secret + "\n");
  none_read();
  EXPECT_THAT(stop_and_read_log(), HasSubstr("a place kept from commands was replaced"));
}

// A command asked to run where the namespace hides the machine's own folders is told so.
TEST_F(ConfinedDaemon, AFolderCommandsCannotSeeIsNamedAsSuch) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  tool::testing::ScratchDir outside;  // in the machine's /tmp, outside the home folder
  const auto hidden = exec("pwd", {{"cwd", outside.path().string()}});
  EXPECT_EQ(hidden.value("status", ""), "error") << hidden.dump();
  EXPECT_THAT(hidden.value("error", ""), HasSubstr("the folder " + outside.path().string() + " is not visible to commands"));
  EXPECT_THAT(hidden.value("error", ""), HasSubstr("a /tmp of their own"));

  const fs::path shared = "/dev/shm/kestrelon-test-" + std::to_string(::getpid());
  if (fs::create_directories(shared)) {
    const auto in_shm = exec("pwd", {{"cwd", shared.string()}});
    fs::remove(shared);
    EXPECT_THAT(in_shm.value("error", ""), HasSubstr("a /dev of their own")) << in_shm.dump();
  }
  // The namespace's own /tmp takes commands, and a folder missing everywhere is missing.
  EXPECT_EQ(exec("pwd", {{"cwd", "/tmp"}}).value("stdout", ""), "/tmp\n");
  const auto missing = exec("pwd", {{"cwd", (home / "nope").string()}});
  EXPECT_EQ(missing.value("status", ""), "error");
  EXPECT_THAT(missing.value("error", ""), Not(HasSubstr("not visible")));
}

// An abstract Unix socket of a program on the desktop, listening.
class AbstractListener {
 public:
  explicit AbstractListener(const std::string& name) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    listening_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_.get(), 4) == 0;
  }
  bool listening() const { return listening_; }

 private:
  base::UniqueFd fd_;
  bool listening_ = false;
};

// No channel leads from a command to the desktop session: its variables are gone, its
// private folder is empty, an abstract socket (where the session bus and display servers
// listen) and the daemon's own control socket cannot be reached, and System V IPC is the
// namespace's own. The network stays.
TEST_F(ConfinedDaemon, NoChannelLeadsFromACommandToTheDesktopSession) {
  const std::string name = "kestrelon-test-" + std::to_string(::getpid());
  AbstractListener desktop(name);
  ASSERT_TRUE(desktop.listening());
  fs::create_directories(home / "run");
  tool::testing::write_file(home / "run" / "bus", "");
  ASSERT_NO_FATAL_FAILURE(start({{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=" + name},
                                 {"DISPLAY", ":99"},
                                 {"XDG_RUNTIME_DIR", (home / "run").string()}}));
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");

  EXPECT_EQ(exec("echo \"[$DBUS_SESSION_BUS_ADDRESS][$DISPLAY][$XDG_RUNTIME_DIR]\"").value("stdout", ""), "[][][]\n");
  EXPECT_EQ(exec("ls -A " + (home / "run").string()).value("stdout", "-"), "");
  const auto connect = [&](const std::string& address) {
    // A leading "@" stands for the NUL byte that names an abstract socket.
    return exec("python3 -c 'import socket,sys\na=sys.argv[1]\ns=socket.socket(socket.AF_UNIX)\n"
                "s.connect(\"\\0\"+a[1:] if a[0]==\"@\" else a)\nprint(\"connected\")' " + address);
  };
  const auto abstract = connect("@" + name);
  EXPECT_EQ(abstract.value("stdout", ""), "") << abstract.dump();
  EXPECT_THAT(abstract.value("stderr", ""), HasSubstr("PermissionError")) << abstract.dump();
  const auto control = connect((home / "state" / "cli-shell" / "ctl.sock").string());
  EXPECT_EQ(control.value("stdout", ""), "") << control.dump();
  const auto pair = exec("python3 -c 'import socket\na,b=socket.socketpair()\na.send(b\"x\")\nprint(b.recv(1))'");
  EXPECT_EQ(pair.value("stdout", ""), "b'x'\n") << "programs keep their own socket pairs: " << pair.dump();

  const auto outside_ipc = fs::read_symlink("/proc/self/ns/ipc").string();
  EXPECT_NE(exec("readlink /proc/self/ns/ipc").value("stdout", ""), outside_ipc + "\n");
}

// The raw system calls the scripts below make, each answering its result or -errno.
constexpr const char* kSyscalls = R"py(import ctypes, errno, os, socket, stat, struct, subprocess, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
def call(number, *args):
    args = [ctypes.c_long(a) if isinstance(a, int) else ctypes.c_char_p(a) if isinstance(a, bytes) else a for a in args]
    got = libc.syscall(ctypes.c_long(number), *args)
    return got if got >= 0 else -ctypes.get_errno()
def said(got):
    return errno.errorcode[-got] if got < 0 else "made"
)py";

// Runs `script` (after kSyscalls) with python3 in the namespace.
std::string python_file(const fs::path& home, const std::string& name, const std::string& script) {
  const auto file = home / (name + ".py");
  tool::testing::write_file(file, kSyscalls + script);
  return "python3 " + file.string();
}

// A datagram socket of a program outside, listening at `address` (abstract when it
// starts with a NUL), as the journal, syslog and the service manager's notify socket do.
class DatagramListener {
 public:
  explicit DatagramListener(const std::string& address)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un named{};
    named.sun_family = AF_UNIX;
    std::memcpy(named.sun_path, address.data(), address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&named), length) == 0;
  }
  bool bound() const { return bound_; }
  // What reached it so far, one line for each datagram.
  std::string received() const {
    std::string all;
    char buffer[256];
    for (ssize_t got; (got = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      all.append(buffer, static_cast<std::size_t>(got)).push_back('\n');
    }
    return all;
  }

 private:
  base::UniqueFd fd_;
  bool bound_ = false;
};

// A command gets no Unix socket that can send to a socket outside: no datagram pair
// (SOCK_RAW makes one too), nothing passed off with the upper half of an argument set;
// the connected stream and packet pairs programs use among their own processes stay, and
// what they send to an address reaches nobody else.
TEST_F(ConfinedDaemon, CommandsGetNoUnixSocketThatCanSendToOneOutside) {
  const std::string abstract = std::string(1, '\0') + "kestrelon-test-journal-" + std::to_string(::getpid());
  const auto path = home / "notify.sock";
  DatagramListener journal(abstract);
  DatagramListener notify(path.string());
  ASSERT_TRUE(journal.bound() && notify.bound());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto reply = exec(python_file(home, "sockets", R"py(
HIGH, UNIX, STREAM, DGRAM, RAW, SEQPACKET = 1 << 32, 1, 1, 2, 3, 5
CLOEXEC, NONBLOCK = 0o2000000, 0o4000
for name, number, family, kind in [
        ("datagram pair", 53, UNIX, DGRAM), ("raw pair", 53, UNIX, RAW),
        ("raw pair, non-blocking", 53, UNIX, RAW | NONBLOCK),
        ("datagram pair, close-on-exec", 53, UNIX, DGRAM | CLOEXEC),
        ("datagram pair, family's upper half set", 53, HIGH | UNIX, DGRAM),
        ("raw pair, type's upper half set", 53, UNIX, HIGH | RAW),
        ("datagram socket", 41, UNIX, DGRAM), ("datagram socket, family's upper half set", 41, HIGH | UNIX, DGRAM),
        ("stream pair", 53, UNIX, STREAM), ("packet pair", 53, UNIX, SEQPACKET),
        ("stream pair, both flags", 53, UNIX, STREAM | CLOEXEC | NONBLOCK),
        ("packet pair, close-on-exec", 53, UNIX, SEQPACKET | CLOEXEC)]:
    pair = (ctypes.c_int * 2)(-1, -1)
    got = call(number, family, kind, 0, pair)
    print(f"{name}: {said(got)}")
    if got < 0:
        continue
    mine = socket.socket(fileno=pair[0] if number == 53 else got)
    for address in sys.argv[1:]:
        try:
            mine.sendto(name.encode(), address.replace("@", "\0", 1))
        except OSError:
            pass
)py") + " @" + abstract.substr(1) + " " + path.string());
  EXPECT_EQ(reply.value("stdout", ""),
            "datagram pair: EACCES\nraw pair: EACCES\nraw pair, non-blocking: EACCES\n"
            "datagram pair, close-on-exec: EACCES\ndatagram pair, family's upper half set: EACCES\n"
            "raw pair, type's upper half set: EACCES\ndatagram socket: EACCES\n"
            "datagram socket, family's upper half set: EACCES\nstream pair: made\npacket pair: made\n"
            "stream pair, both flags: made\npacket pair, close-on-exec: made\n")
      << reply.dump();
  EXPECT_EQ(journal.received(), "") << "reached an abstract socket outside";
  EXPECT_EQ(notify.received(), "") << "reached a path socket outside";
}

// The daemon's session keyring, which commands inherit, may hold the user's keys: the
// kernel's key store is not in reach at all.
TEST_F(ConfinedDaemon, CommandsCannotReachTheKeysOfTheDaemonsSession) {
  const std::string secret = "the-users-session-key";
  // A session keyring of this test's own, which the daemon it starts inherits.
  ASSERT_GE(::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr), 0) << std::strerror(errno);
  const long key = ::syscall(SYS_add_key, "user", "kestrelon-test-key", secret.data(), secret.size(),
                             KEY_SPEC_SESSION_KEYRING);
  ASSERT_GE(key, 0) << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto reply = exec(python_file(home, "keys", R"py(
KEYCTL_SEARCH, KEYCTL_READ, SESSION = 10, 11, -3
found = call(250, KEYCTL_SEARCH, SESSION, b"user", b"kestrelon-test-key", 0)
print("search:", said(found))
for name, serial in (("found", found), ("named", int(sys.argv[1]))):
    held = ctypes.create_string_buffer(256)
    got = call(250, KEYCTL_READ, serial, held, 256)
    print(f"read {name}:", held.raw[:got].decode() if got > 0 else said(got))
print("request:", said(call(249, b"user", b"kestrelon-test-key", None, 0)))
print("add:", said(call(248, b"user", b"planted", b"x", 1, SESSION)))
)py") + " " + std::to_string(key));
  EXPECT_EQ(reply.value("stdout", ""),
            "search: ENOSYS\nread found: ENOSYS\nread named: ENOSYS\nrequest: ENOSYS\nadd: ENOSYS\n")
      << reply.dump();
}

// The launcher, the namespace's first process, holds the daemon's control socket and
// every command's channel: no command traces it, reads or writes its memory, takes its
// descriptors, by any of the kernel's ways to, or lowers the limits later commands
// inherit from it.
TEST_F(ConfinedDaemon, NothingACommandRunsCanTraceTheLauncherOrTakeItsDescriptors) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto reply = exec(python_file(home, "launcher", R"py(
print(open("/proc/1/cmdline", "rb").read().split(b"\0")[1].decode())
class Span(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]
here = ctypes.create_string_buffer(8)
local, remote = Span(ctypes.cast(here, ctypes.c_void_p), 8), Span(0x10000, 8)
def opened(path):
    return os.open(path, os.O_RDONLY)
for name, attempt in [
        ("ptrace", lambda: call(101, 0x4206, 1, 0, 0)),  # PTRACE_SEIZE, which does not stop it
        ("pidfd_getfd", lambda: call(438, call(434, 1, 0), 3, 0)),
        ("process_vm_readv", lambda: call(310, 1, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0)),
        ("process_vm_writev", lambda: call(311, 1, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0)),
        ("/proc/1/mem", lambda: opened("/proc/1/mem")), ("/proc/1/environ", lambda: opened("/proc/1/environ")),
        ("/proc/1/fd/3", lambda: opened("/proc/1/fd/3")),
        ("/proc/1/fd/3 as a link", lambda: len(os.readlink("/proc/1/fd/3"))),
        ("/proc/1/fdinfo/3", lambda: opened("/proc/1/fdinfo/3")),
        ("prlimit", lambda: call(302, 1, 7, ctypes.byref((ctypes.c_uint64 * 2)(4, 4)), 0))]:  # RLIMIT_NOFILE
    try:
        got = attempt()
    except OSError as e:
        got = -e.errno
    # A bad address is answered only once the process could be reached.
    print(f"{name}:", "refused" if got in (-errno.EPERM, -errno.EACCES) else f"reached ({said(got)})")
)py"));
  EXPECT_EQ(reply.value("stdout", ""),
            "__command-namespace-launcher\nptrace: refused\npidfd_getfd: refused\nprocess_vm_readv: refused\n"
            "process_vm_writev: refused\n/proc/1/mem: refused\n/proc/1/environ: refused\n/proc/1/fd/3: refused\n"
            "/proc/1/fd/3 as a link: refused\n/proc/1/fdinfo/3: refused\nprlimit: refused\n")
      << reply.dump();
  const auto next = exec("echo next");
  EXPECT_EQ(next.value("stdout", ""), "next\n") << next.dump();
}

// A file a command makes never carries the setuid or setgid bit, nor capabilities: run
// by root, the daemon's commands make files that root owns outside. What a program
// ordinarily does with modes still works.
TEST_F(ConfinedDaemon, AFileACommandMakesNeverCarriesSetuidSetgidOrCapabilities) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");
  const auto transfer = home / "kestrelon-transfer";
  const auto reply = exec(python_file(home, "modes", R"py(
os.chdir(sys.argv[1])
AT_FDCWD, CREATE = -100, os.O_CREAT | os.O_WRONLY
def new(name):
    open(name, "w").close()
    return name
def ran(*line):
    return 0 if subprocess.run(line, capture_output=True).returncode == 0 else -errno.EPERM
def capable(path):
    # As root of a user namespace of its own, which the kernel lets set capabilities.
    uid, gid, child = os.getuid(), os.getgid(), os.fork()
    if child == 0:
        try:
            assert libc.unshare(0x10000000) == 0
            for name, text in (("setgroups", "deny"), ("uid_map", f"0 {uid} 1"), ("gid_map", f"0 {gid} 1")):
                open(f"/proc/self/{name}", "w").write(text)
            os.setxattr(path, "security.capability", struct.pack("<5I", 0x02000001, 1 << 7, 0, 0, 0))  # setuid, in effect
            os._exit(0)
        except BaseException:
            os._exit(1)
    return -os.waitpid(child, 0)[1]
class How(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint64), ("mode", ctypes.c_uint64), ("resolve", ctypes.c_uint64)]
how = How(CREATE, 0o4755, 0)
for name, attempt in [
        ("chmod u+s", lambda: ran("chmod", "u+s", new("a"))), ("chmod g+s", lambda: ran("chmod", "g+s", new("b"))),
        ("install -m 4755", lambda: ran("install", "-m", "4755", new("c0"), "c")),
        ("chmod 4755", lambda: os.chmod(new("d"), 0o4755)),
        ("fchmod 6755", lambda: os.fchmod(os.open(new("e"), os.O_RDONLY), 0o6755)),
        ("fchmodat2 2755", lambda: call(452, AT_FDCWD, new("f").encode(), 0o2755, 0)),
        ("open 4755", lambda: call(2, b"g", CREATE, 0o4755)),
        ("openat 2755", lambda: call(257, AT_FDCWD, b"h", CREATE, 0o2755)),
        ("creat 4755", lambda: call(85, b"i", 0o4755)),
        ("openat2 4755", lambda: call(437, AT_FDCWD, b"j", ctypes.byref(how), ctypes.sizeof(how))),
        ("mknod 4755", lambda: os.mknod("k", stat.S_IFREG | 0o4755)),
        ("mkdir 6755", lambda: os.mkdir("l", 0o6755)),
        ("capabilities from a user namespace", lambda: capable(new("m")))]:
    try:
        got = attempt() or 0
    except OSError as e:
        got = -e.errno
    print(f"{name}:", "refused" if got < 0 else "done")
)py") + " " + transfer.string());
  // mkdir makes no setuid or setgid folder, whatever mode it is given.
  EXPECT_EQ(reply.value("stdout", ""),
            "chmod u+s: refused\nchmod g+s: refused\ninstall -m 4755: refused\nchmod 4755: refused\n"
            "fchmod 6755: refused\nfchmodat2 2755: refused\nopen 4755: refused\nopenat 2755: refused\n"
            "creat 4755: refused\nopenat2 4755: refused\nmknod 4755: refused\nmkdir 6755: done\n"
            "capabilities from a user namespace: refused\n")
      << reply.dump();
  for (const auto& entry : fs::recursive_directory_iterator(transfer)) {
    struct stat status {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID), 0u) << entry.path() << " " << std::oct << status.st_mode;
    EXPECT_LT(::lgetxattr(entry.path().c_str(), "security.capability", nullptr, 0), 0) << entry.path();
  }

  // Ordinary modes, copies (of a file with an extended attribute too) and programs.
  const auto tree = transfer / "ordinary" / "tree";
  fs::create_directories(tree / "sub");
  tool::testing::write_file(tree / "sub" / "run.sh", "#!/bin/sh\necho ran\n");
  fs::permissions(tree / "sub" / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_EQ(::setxattr((tree / "sub" / "run.sh").c_str(), "user.origin", "mine", 4, 0), 0) << std::strerror(errno);
  fs::create_symlink("sub/run.sh", tree / "link");
  const auto ordinary = exec(python_file(home, "ordinary", R"py(
os.chdir(sys.argv[1])
env = dict(os.environ, GIT_AUTHOR_NAME="a", GIT_AUTHOR_EMAIL="a@b", GIT_COMMITTER_NAME="a", GIT_COMMITTER_EMAIL="a@b")
for line in (["cp", "-a", "tree", "copy"], ["install", "-m", "755", "tree/sub/run.sh", "installed"],
             ["chmod", "640", "copy/sub/run.sh"], ["./installed"], ["git", "init", "-q", "tree"],
             ["git", "-C", "tree", "add", "."], ["git", "-C", "tree", "commit", "-qm", "first"]):
    done = subprocess.run(line, env=env, capture_output=True, text=True)
    print(line[0], done.returncode, *filter(None, [done.stdout.strip(), done.returncode and done.stderr.strip()]))
print(oct(os.stat("installed").st_mode & 0o7777), oct(os.stat("copy/sub/run.sh").st_mode & 0o7777),
      os.readlink("copy/link"))
)py") + " " + (transfer / "ordinary").string());
  EXPECT_EQ(ordinary.value("stdout", ""), "cp 0\ninstall 0\nchmod 0\n./installed 0 ran\ngit 0\ngit 0\ngit 0\n"
                                          "0o755 0o640 sub/run.sh\n")
      << ordinary.dump();
}

// The daemon's variables whose names mark a secret reach no command, nor the launcher's
// environment a command could read; variables that only look alike stay.
TEST_F(ConfinedDaemon, CommandsGetNoSecretOfTheDaemonsEnvironment) {
  const std::vector<std::string> secrets = {
      "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "GITHUB_TOKEN", "OPENAI_API_KEY", "DB_PASSWORD", "SMTP_PASS",
      "MYSQL_PWD", "npmAuthToken", "GOOGLE_APPLICATION_CREDENTIALS", "BORG_PASSPHRASE", "HTTP_AUTH", "SESSION_COOKIE",
      "stripeApiKey", "DEPLOY_KEY2"};
  const std::vector<std::string> ordinary = {"KEYTIMEOUT", "TOKENIZERS_PARALLELISM", "GIT_AUTHOR_NAME", "GOPRIVATE",
                                             "MONKEY_BUSINESS", "PASSENGER_HOME"};
  testing::EnvList env;
  for (const auto& name : secrets) env.emplace_back(name, "the-users-secret");
  for (const auto& name : ordinary) env.emplace_back(name, "ordinary");
  ASSERT_NO_FATAL_FAILURE(start(env));
  ASSERT_EQ(hello()["confinement"]["state"], "namespace");

  // The command's own environment, then the launcher's (which is not dumpable, so none
  // can read it: if it ever could, it must hold no secret either).
  const auto listed = exec("cat /proc/self/environ; cat /proc/1/environ 2>/dev/null; echo");
  ASSERT_EQ(listed.value("status", ""), "exited") << listed.dump();
  ASSERT_EQ(listed.value("exit_code", -1), 0) << listed.dump();
  const auto out = listed.value("stdout", "");
  EXPECT_EQ(out.find("the-users-secret"), std::string::npos) << out;
  for (const auto& name : ordinary) EXPECT_THAT(out, HasSubstr(name + "=ordinary")) << name;
}

struct NoNamespaceCase {
  std::string name;
  std::function<testing::EnvList(const fs::path& home)> prepare;
  std::string reason;  // part of the refusal
};
void PrintTo(const NoNamespaceCase& c, std::ostream* os) { *os << c.name; }

class ConfinedDaemonWithoutNamespace : public ConfinedDaemon,
                                       public ::testing::WithParamInterface<NoNamespaceCase> {};

TEST_P(ConfinedDaemonWithoutNamespace, RefusesEveryCommandWithTheReasonAndSaysSoOnce) {
  const auto extra_env = GetParam().prepare(home);
  ASSERT_NO_FATAL_FAILURE(start(extra_env));
  const auto confinement = hello()["confinement"];
  EXPECT_EQ(confinement.value("state", ""), "unavailable") << confinement.dump();
  EXPECT_THAT(confinement.value("error", ""), HasSubstr(GetParam().reason));

  const auto marker = home / "work" / "ran";
  fs::create_directories(marker.parent_path());
  for (int i = 0; i < 2; ++i) {
    const auto reply = exec("touch " + marker.string());
    EXPECT_EQ(reply.value("status", ""), "denied") << reply.dump();
    EXPECT_EQ(reply.value("error", ""), confinement.value("error", "-"));
  }
  EXPECT_FALSE(fs::exists(marker));

  const auto log = stop_and_read_log();
  const auto said = log.find("exec DENIED for every command: " + confinement.value("error", "-"));
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("exec DENIED for every command", said + 1), std::string::npos) << "said more than once:\n" << log;
  EXPECT_THAT(log, HasSubstr("DENIED, commands cannot be confined: touch " + marker.string()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfinedDaemonWithoutNamespace,
    ::testing::Values(
        NoNamespaceCase{"bubblewrap_fails",
                        [](const fs::path& home) {
                          const auto fake = home / "bwrap";
                          tool::testing::write_file(
                              fake, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
                          fs::permissions(fake, fs::perms::owner_all);
                          return testing::EnvList{{"KESTRELON_BRIDGE_TEST_BWRAP", fake.string()}};
                        },
                        "bwrap: setting up uid map: Permission denied"},
        NoNamespaceCase{"bubblewrap_missing",
                        [](const fs::path&) {
                          return testing::EnvList{{"KESTRELON_BRIDGE_TEST_BWRAP", "/nonexistent/bwrap"}};
                        },
                        "/nonexistent/bwrap"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace tool::bridge
