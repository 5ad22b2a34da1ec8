/*
 * The parent starts its own executable again as a child process, and the child runs a sync manager
 * over the store until a signal ends it. Syncer keeps the child's pid and reads what it needs to
 * know about the running child from /proc. It spots a push by scanning for a process whose parent
 * is that pid, then kills and reaps the child. Call start before asking for a kill or for usage;
 * after a kill, start can be called again and opens a new log.
 */
#include "syncer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/commands/async_runtime.h"
#include "app/file_watcher.h"
#include "app/log_targets.h"
#include "app/store/store.h"
#include "app/sync/sync_manager.h"
#include "base/log_json.h"

extern char** environ;

namespace churn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process that has gone gives an empty string rather than an error, so callers must treat empty
// text as no data.
std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> arguments_of(pid_t pid) {
  std::istringstream in(proc_file(pid, "cmdline"));
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The parent's pid from /proc/PID/stat, whose second field may hold spaces and ")".
pid_t parent_of(pid_t pid) {
  const auto stat = proc_file(pid, "stat");
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  // For "42 (a) b) S 7" the last ")" is the one before S, so the rest reads as state S and parent
  // 7.
  std::istringstream rest(stat.substr(end + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// A push the process `parent` runs: the path it pushes as.
std::optional<std::string> push_of_child(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "self" stop strtol before their end and are skipped; the parent check comes
    // last, so stat is opened only for numeric names.
    if (*end != '\0' || pid <= 0 || parent_of(static_cast<pid_t>(pid)) != parent) continue;
    const auto args = arguments_of(static_cast<pid_t>(pid));
    if (args.size() >= 5 && args[1] == "push") {
      found = args[4];
      break;
    }
  }
  ::closedir(proc);
  return found;
}

long status_field(const std::string& status, const std::string& key) {
  const auto at = status.find(key + ":");
  // strtol skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB" gives 5120.
  // A missing key counts as 0.
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

int run_syncer(const Places& places, std::chrono::milliseconds pull_every) {
  // The sync's own events go to the syncer's log, to trace a version the check misses.
  base::log::install(
      base::log::json_line_sink(STDERR_FILENO),
      [](base::log::Level, std::string_view target) { return target == app::log_targets::kSync; }, base::log::Level::Debug);
  auto store = app::store::Store::open(places.database());
  if (!store) {
    std::fprintf(stderr, "the store cannot be opened: %s\n", store.error().message.c_str());
    return 2;
  }
  app::commands::AsyncRuntime runtime(app::commands::AsyncRuntime::Threads{2, 2});
  // The spawn callback holds runtime by reference, which stays valid because the loop below keeps
  // this frame alive.
  auto manager = std::make_shared<app::sync::SyncManager>(app::sync::SyncManager::Services{
      .store = *store,
      .staging_root = places.staging_root(),
      .send = [](const app::sync::SyncProgress& progress) {
        if (progress.phase == app::sync::Phase::error) {
          std::fprintf(stderr, "sync error: %s\n", progress.error.value_or("").c_str());
        }
      },
      .spawn = [&runtime](std::move_only_function<void()> task) { runtime.spawn_long_lived(std::move(task)); },
      .resolve_tool = [] { return std::optional<fs::path>(KESTRELON_TOOL_BINARY); },
      .make_watcher = [](app::watch::WatchHandler handler) { return app::watch::make_file_watcher(std::move(handler)); },
      .timings = {.quiet = 800ms, .pull_every = pull_every},
  });
  manager->resume_enabled();
  while (true) ::pause();  // until killed
}

Syncer::~Syncer() { kill(); }

void Syncer::start() {
  const auto log = places_.scratch / fmt::format("syncer-{}.log", ++lives_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // This must follow the open, so that stderr shares the log file; before it, stderr would copy
  // the inherited stdout.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args = {"sync_churn", "--syncer", places_.scratch.string(),
                                   std::to_string(pull_every_.count())};
  // These pointers lead into the strings of args, so args must stay unchanged and in scope until
  // the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error(fmt::format("the syncer could not start: {}", std::strerror(spawned)));
}

std::optional<std::string> Syncer::kill_mid_push(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (auto pushing = push_of_child(pid_)) {
      kill();
      return pushing;
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

void Syncer::kill() {
  // With a pid of -1 the system call would signal every process this user may signal, so the guard
  // does more than make a second call harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<Usage> Syncer::usage() const {
  if (pid_ <= 0) return std::nullopt;
  const auto status = proc_file(pid_, "status");
  if (status.empty()) return std::nullopt;
  Usage usage{status_field(status, "VmRSS"), status_field(status, "Threads"), 0};
  std::error_code error;
  // A listing that fails part way ends the loop without throwing and leaves the count reached so
  // far.
  for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid_), error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    ++usage.descriptors;
  }
  return usage;
}

}  // namespace churn
