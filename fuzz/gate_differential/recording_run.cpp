#include "fuzz/gate_differential/recording_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace tool::shell::differential {

namespace fs = std::filesystem;

namespace {

// A record is the program's name and its arguments, each after a unit separator, ended by
// a record separator: the lines may hold line ends, never these.
constexpr char kArgumentMark = '\x1f';
constexpr char kRecordEnd = '\x1e';

// The supervisor's exit statuses.
constexpr int kAllEnded = 0;
constexpr int kKilledAtTheLimit = 3;
constexpr int kNoShell = 4;

// A shell script that appends one record per start, in one write, so that the stand-ins
// of a pipeline cannot mix theirs.
std::string recording_script(std::string_view recorded_name, const fs::path& record) {
  return fmt::format("#!/bin/sh\nr='{}'\nfor a in \"$@\"; do r=\"$r{}$a\"; done\nprintf '%s{}' \"$r\" >>'{}'\n",
                     recorded_name, kArgumentMark, kRecordEnd, record.native());
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view text, bool executable) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return std::unexpected(fmt::format("cannot write {}", path.native()));
  }
  if (!executable) return {};
  std::error_code error;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
  if (error) return std::unexpected(fmt::format("cannot make {} executable: {}", path.native(), error.message()));
  return {};
}

std::expected<void, std::string> make_folders(const fs::path& root, const WorkFolder& work) {
  const fs::path record = root / "record";
  const fs::path bin = root / "bin";
  const fs::path real = root / "real";
  const fs::path folder = root / "work";
  std::error_code error;
  for (const auto& path : {bin, real, folder}) {
    if (!fs::create_directory(path, error)) return std::unexpected(fmt::format("cannot make {}", path.native()));
  }
  if (auto made = write_file(record, "", false); !made) return made;
  // A stand-in ends with its own status even when what it writes to finished reading
  // first: which branch of a line runs must not depend on how fast a pipe's reader ends.
  const auto stand_in = [&](std::string_view name, std::string_view status) {
    return recording_script(name, record) +
           fmt::format("trap '' PIPE\nprintf '{}\\n' 2>/dev/null\nexit {}\n", kStandInOutput, status);
  };
  for (const auto name : kAllowedStandIns) {
    if (auto made = write_file(bin / name, stand_in(name, name == "f0" ? "1" : "0"), true); !made) return made;
  }
  for (const auto name : kRefusedStandIns) {
    if (auto made = write_file(bin / name, stand_in(name, "0"), true); !made) return made;
  }
  for (const auto& program : kRealPrograms) {
    const std::string script = recording_script(program.name, record) + fmt::format("exec {} \"$@\"\n", program.path);
    if (auto made = write_file(real / program.name, script, true); !made) return made;
  }
  for (const auto& [name, text] : {std::pair{"x", ""}, std::pair{"p", "alt"}, std::pair{"q", "d0 q\n"}}) {
    if (auto made = write_file(folder / name, text, false); !made) return made;
  }
  if (work.option_named_file) {
    if (auto made = write_file(folder / "-v", "", false); !made) return made;
  }
  if (work.stand_in_named_file) {
    if (auto made = write_file(folder / "d0", "", false); !made) return made;
  }
  if (work.other_search_folder) {
    if (!fs::create_directory(folder / "alt", error)) return std::unexpected("cannot make the folder alt");
    if (auto made = write_file(folder / "alt" / "s0", recording_script(kOtherFolderStandIn, record), true); !made) {
      return made;
    }
  }
  return {};
}

// What the shell is started with, made before the supervisor starts: it allocates nothing.
struct Launch {
  const char* const* argv;
  const char* const* envp;
  const char* work;
  int input;          // /dev/null
  int errors;         // the file that collects standard error
  char* shell_stack;  // the top of the stack the shell's start runs on
};

// The supervisor and the shell's start run on a stack of their own, in memory they share
// with the caller: the address sanitizer's bookkeeping of the caller's stack is kept out.
#define KESTRELON_UNSANITIZED __attribute__((no_sanitize("address", "undefined")))

KESTRELON_UNSANITIZED timespec now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

KESTRELON_UNSANITIZED long long nanoseconds(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] KESTRELON_UNSANITIZED void start_shell(const Launch& launch) {
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
  if (dup2(launch.input, 0) < 0 || dup2(launch.input, 1) < 0 || dup2(launch.errors, 2) < 0) _exit(127);
  if (chdir(launch.work) != 0) _exit(127);
  execve("/bin/bash", const_cast<char* const*>(launch.argv), const_cast<char* const*>(launch.envp));
  _exit(127);
}

KESTRELON_UNSANITIZED int start_shell_entry(void* launch) { start_shell(*static_cast<const Launch*>(launch)); }

// Kills every child of this process, which, as a subreaper, adopts every orphan below it.
KESTRELON_UNSANITIZED void kill_children() {
  char path[64] = "/proc/self/task/";
  // The task of this single-threaded process is the process itself.
  char digits[16];
  int length = 0;
  for (int pid = getpid(); pid > 0; pid /= 10) digits[length++] = static_cast<char>('0' + pid % 10);
  std::size_t at = std::strlen(path);
  while (length > 0) path[at++] = digits[--length];
  std::memcpy(path + at, "/children", sizeof("/children"));
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  char text[4096];
  const ssize_t got = read(file, text, sizeof(text));
  close(file);
  int pid = 0;
  for (ssize_t k = 0; k < got; ++k) {
    if (text[k] >= '0' && text[k] <= '9') {
      pid = pid * 10 + (text[k] - '0');
    } else if (pid > 0) {
      kill(pid, SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) kill(pid, SIGKILL);
}

// Starts the shell and waits until it and every process it left behind have ended, or
// kills them all at the limit. Runs in a child that shares the caller's memory (the
// caller waits meanwhile), and starts the shell the same way, each on a stack of its own:
// copying the memory of a process under the address sanitizer takes longer than the line
// runs. System calls only.
[[noreturn]] KESTRELON_UNSANITIZED void supervise(const Launch& launch, long long limit_ns) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_ended, nullptr);
  const pid_t shell = clone(start_shell_entry, launch.shell_stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            const_cast<Launch*>(&launch));
  if (shell < 0) _exit(kNoShell);
  setpgid(shell, shell);
  const long long deadline = nanoseconds(now()) + limit_ns;
  for (;;) {
    pid_t ended = 0;
    while ((ended = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (ended < 0 && errno == ECHILD) _exit(kAllEnded);
    const long long left = deadline - nanoseconds(now());
    if (left <= 0) break;
    const timespec wait_for{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    sigtimedwait(&child_ended, nullptr, &wait_for);
  }
  for (;;) {
    kill(-shell, SIGKILL);
    kill_children();
    if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) _exit(kKilledAtTheLimit);
  }
}

struct Supervision {
  Launch launch;
  long long limit_ns;
};

KESTRELON_UNSANITIZED int supervise_entry(void* supervision) {
  const auto* what = static_cast<const Supervision*>(supervision);
  supervise(what->launch, what->limit_ns);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<StandInRun> parse_record(std::string_view text) {
  std::vector<StandInRun> runs;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(kRecordEnd), text.size());
    std::string_view record = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    StandInRun run;
    std::size_t mark = record.find(kArgumentMark);
    run.program = std::string(record.substr(0, mark));
    while (mark != std::string_view::npos) {
      record.remove_prefix(mark + 1);
      mark = record.find(kArgumentMark);
      run.args.emplace_back(record.substr(0, mark));
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace

std::expected<RecordingFolder, std::string> RecordingFolder::create(const WorkFolder& work) {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "gate-differential-XXXXXX").native();
  if (error || mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(fmt::format("cannot make a scratch folder: {}", std::strerror(errno)));
  }
  RecordingFolder folder{fs::path(pattern)};
  if (auto made = make_folders(folder.root_, work); !made) return std::unexpected(made.error());
  return folder;
}

RecordingFolder::RecordingFolder(RecordingFolder&& other) noexcept : root_(std::move(other.root_)) {
  other.root_.clear();
}

RecordingFolder::~RecordingFolder() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::expected<RecordedRun, std::string> RecordingFolder::run(std::string_view line,
                                                             std::chrono::milliseconds limit) const {
  const std::string text(line);
  const std::array<const char*, 6> argv{"/bin/bash", "--noprofile", "--norc", "-c", text.c_str(), nullptr};
  std::vector<std::string> variables{fmt::format("PATH={}:{}", (root_ / "bin").native(), (root_ / "real").native())};
  for (const auto variable : kShellVariables) variables.emplace_back(variable);
  std::vector<const char*> envp;
  for (const auto& variable : variables) envp.push_back(variable.c_str());
  envp.push_back(nullptr);
  const std::string work = (root_ / "work").native();
  const fs::path errors_path = root_ / "errors";

  const int input = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (input < 0 || errors < 0) {
    if (input >= 0) close(input);
    if (errors >= 0) close(errors);
    return std::unexpected(fmt::format("cannot open the shell's streams: {}", std::strerror(errno)));
  }
  // One mapping: the shell's start runs in its lower half, the supervisor in its upper.
  constexpr std::size_t kStackBytes = 1 << 20;
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    close(input);
    close(errors);
    return std::unexpected(fmt::format("cannot map a stack: {}", std::strerror(errno)));
  }
  char* shell_stack = static_cast<char*>(stack) + kStackBytes / 2;
  Supervision supervision{{argv.data(), envp.data(), work.c_str(), input, errors, shell_stack},
                          std::chrono::nanoseconds(limit).count()};
  // Returns once the supervisor has ended: it never replaces itself with another program.
  const pid_t supervisor =
      clone(supervise_entry, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &supervision);
  const int clone_error = errno;
  close(input);
  close(errors);
  int status = 0;
  const bool waited = supervisor > 0 && waitpid(supervisor, &status, 0) == supervisor;
  munmap(stack, kStackBytes);
  if (supervisor < 0) return std::unexpected(fmt::format("cannot start the supervisor: {}", std::strerror(clone_error)));
  if (!waited) return std::unexpected("cannot wait for the supervisor");
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoShell) {
    return std::unexpected("the shell could not be started");
  }
  RecordedRun recorded;
  recorded.timed_out = WEXITSTATUS(status) == kKilledAtTheLimit;
  recorded.runs = parse_record(read_all(root_ / "record"));
  recorded.shell_errors = read_all(errors_path);
  return recorded;
}

}  // namespace tool::shell::differential
