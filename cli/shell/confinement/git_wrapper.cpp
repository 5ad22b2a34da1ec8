#include "cli/shell/confinement/git_wrapper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/command_texts.h"
#include "base/process.h"
#include "cli/shell/confinement/git_config_text.h"
#include "cli/shell/confinement/git_invocation.h"
#include "cli/shell/confinement/git_read_only_repository.h"
#include "cli/shell/confinement/git_repository_settings.h"
#include "cli/shell/confinement/repository_hold_request.h"
#include "cli/shell/confinement/repository_hold_wire.h"
#include "cli/shell/confinement/small_file.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

constexpr int kRefused = 128;  // what git itself ends with when it cannot go on
constexpr std::size_t kMostConfigBytes = 1 << 20;

struct RepositoryPlace {
  std::string git_dir;     // absolute
  std::string common_dir;  // absolute; the same as git_dir but in a linked work tree
  bool bare = false;
  std::optional<std::string> work_tree;
};

std::string_view name_of(std::string_view program) {
  const auto slash = program.rfind('/');
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

int fail_with(const std::string& why) {
  std::fprintf(stderr, "fatal: %s\n", why.c_str());
  return kRefused;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// What git is started with: its words (named "git") and this process's environment with
// `env` set.
struct GitStart {
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;

  GitStart(std::string_view program, const std::vector<std::string>& args, const Environment& env)
      : words(base::process::argument_texts({.program = std::string(program == kRealGit ? "git" : program), .args = args})),
        environment(base::process::merged_environment(env, {})),
        argv(base::process::pointers_to(words)),
        envp(base::process::pointers_to(environment)) {}
  GitStart(const GitStart&) = delete;
  GitStart& operator=(const GitStart&) = delete;
};

// Replaces this process with `program`; returns only when that failed.
int run_instead(std::string_view program, const std::vector<std::string>& args, const Environment& env) {
  GitStart start(program, args, env);
  ::execve(std::string(program).c_str(), start.argv.data(), start.envp.data());
  return fail_with("cannot start " + std::string(program) + ": " + std::strerror(errno));
}

// The repository's folders named to git, so that it looks for none itself.
Environment repository_environment(const RepositoryPlace& place) {
  Environment env{{"GIT_DIR", place.git_dir}, {"GIT_COMMON_DIR", place.common_dir}};
  if (place.work_tree) env.emplace_back("GIT_WORK_TREE", *place.work_tree);
  return env;
}

// Runs git below this process, which keeps `hold` while git runs and hands it back as
// soon as git has ended (so that the command's next step finds the repository as it
// is), then ends as git did. The signals that end a command end git; this process
// outlives it to hand the repository back.
int run_holding(RepositoryHold hold, const std::vector<std::string>& args, const Environment& env) {
  GitStart start(kRealGit, args, env);
  constexpr int kOutlived[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kOutlived) {
    sigaddset(&defaults, signal);
    std::signal(signal, SIG_IGN);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t git = -1;
  const int spawned = ::posix_spawn(&git, std::string(kRealGit).c_str(), nullptr, &attributes, start.argv.data(), start.envp.data());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail_with("cannot start " + std::string(kRealGit) + ": " + std::strerror(spawned));
  int status = 0;
  while (::waitpid(git, &status, 0) < 0 && errno == EINTR) {
  }
  if (auto handed = hold.hand_back(); !handed) std::fprintf(stderr, "warning: %s\n", handed.error().c_str());
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

base::process::Command real_git(std::vector<std::string> args) {
  return base::process::Command{.program = std::string(kRealGit),
                                .args = std::move(args),
                                .env = {{"LC_ALL", "C"}},
                                .own_process_group = false};
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Whether git's environment names its repository, its work tree or what makes a folder
// one (its objects).
bool placed_by_environment() {
  return std::getenv("GIT_DIR") != nullptr || std::getenv("GIT_WORK_TREE") != nullptr ||
         std::getenv("GIT_COMMON_DIR") != nullptr || std::getenv("GIT_OBJECT_DIRECTORY") != nullptr;
}

std::string current_folder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) == nullptr ? std::string() : std::string(buffer);
}

// The repository git would work on, as git itself finds it; none outside any.
std::expected<std::optional<RepositoryPlace>, std::string> locate_repository(const GitInvocation& invocation) {
  auto args = invocation.placement;
  args.insert(args.end(), {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir",
                           "--is-bare-repository", "--show-toplevel"});
  const auto finished = base::process::run(real_git(std::move(args)));
  if (!finished) return std::unexpected("cannot start git: " + finished.error().message);
  const auto lines = lines_of(finished->stdout_bytes);
  // Outside a work tree the last question fails after the others were answered.
  if (lines.size() < 3) {
    if (finished->stderr_bytes.find("not a git repository") != std::string::npos) return std::nullopt;
    const auto said = lines_of(finished->stderr_bytes);
    return std::unexpected("git cannot tell which repository this is" + (said.empty() ? "" : ": " + said.front()));
  }
  RepositoryPlace place{.git_dir = lines[0], .common_dir = lines[1], .bare = lines[2] == "true"};
  if (lines.size() > 3 && finished->status.success()) place.work_tree = lines[3];
  if (!place.git_dir.starts_with('/') || !place.common_dir.starts_with('/')) {
    return std::unexpected("git named its repository by a relative path");
  }
  return place;
}

// `bytes` (one configuration file) as git's own parser reads it: "key\nvalue\0" each.
// An empty file sets nothing, and a plain one our own reader lists as git would:
// neither needs git started.
std::expected<std::string, std::string> listing_of(const std::string& bytes) {
  if (auto plain = plain_config_listing(bytes)) return std::move(*plain);
  auto command = real_git({"config", "--no-includes", "--file", "-", "--list", "--null"});
  command.stdin_data = bytes;
  const auto finished = base::process::run(command);
  if (!finished) return std::unexpected("cannot start git: " + finished.error().message);
  if (!finished->status.success()) {
    const auto said = lines_of(finished->stderr_bytes);
    return std::unexpected(said.empty() ? std::string("git cannot read it") : said.front());
  }
  return finished->stdout_bytes;
}

// A folder on the way to the repository, opened.
struct OpenedFolder {
  std::string path;
  base::UniqueFd fd;
};

// The folders on the way to `folder` (absolute) added to `opened`, each opened in the one
// above it without following a link; the answer is `folder`'s own descriptor.
std::expected<int, std::string> open_along(const std::string& folder, std::vector<OpenedFolder>& opened) {
  static const base::UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  int above = root.get();
  std::string path;
  for (std::string_view rest = folder; !rest.empty();) {
    if (!rest.starts_with('/')) return std::unexpected("git named its repository by a path that is not plain: " + folder);
    rest.remove_prefix(1);
    const auto name = rest.substr(0, rest.find('/'));
    rest.remove_prefix(name.size());
    if (name.empty() || name == "." || name == "..") {
      return std::unexpected("git named its repository by a path that is not plain: " + folder);
    }
    path += "/" + std::string(name);
    const auto known = std::ranges::find(opened, path, &OpenedFolder::path);
    if (known != opened.end()) {
      above = known->fd.get();
      continue;
    }
    base::UniqueFd next(::openat(above, std::string(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    above = next.get();
    opened.push_back({path, std::move(next)});
  }
  if (opened.empty() || path != folder) return std::unexpected("git named its repository by a path that is not plain: " + folder);
  return above;
}

// A configuration file of the repository's, opened to be held; made where it is missing
// and `make` says so, as git would make it on its first write.
std::expected<base::UniqueFd, std::string> open_config(int folder, const std::string& path, const char* name, bool make) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  base::UniqueFd file(::openat(folder, name, kFlags));
  if (!file && errno == ENOENT && make) file = base::UniqueFd(::openat(folder, name, kFlags | O_CREAT | O_EXCL, 0644));
  if (file || (errno == ENOENT && !make)) return file;
  if (errno == ELOOP) {
    return std::unexpected(path + " is a link: git runs here only on a configuration file of the repository's own");
  }
  return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

struct JudgedFile {
  std::string path;
  FileIdentity copy;  // what the launcher put there
};

// The listing of `file` (as held) when it sets nothing that could make git start a program.
std::expected<std::string, std::string> judge(const JudgedFile& file) {
  // A file renamed away before it was held leaves another one under its name.
  if (identity_of(file.path) != file.copy) return std::unexpected(file.path + " changed while it was read; run git again");
  auto bytes = read_small_file(file.path, kMostConfigBytes);
  if (!bytes) return std::unexpected("cannot read " + file.path + ": " + std::strerror(bytes.error()));
  auto listing = listing_of(*bytes);
  if (!listing) return std::unexpected("cannot read " + file.path + ": " + listing.error());
  if (const auto refused = refused_repository_setting(*listing); !refused.empty()) {
    return std::unexpected("the repository's configuration " + file.path + " sets " + refused +
                           ", which could make git start a program; git runs here only where the agent cannot have set it");
  }
  return listing;
}

// Git on a repository the agent could write: the launcher holds its configuration files
// as they are, and the folders on the way to them where they are (repository_hold_wire.h);
// git runs on the very bytes judged, named its folders (so that .git/commondir is not read
// again), and the hold lasts as long as git and what it starts.
bool could_write_configuration(const RepositoryPlace& place) {
  return agent_could_write(place.common_dir + "/config") || agent_could_write(place.git_dir + "/config.worktree");
}

// None when the repository was found by the plainest road (`plain`) and its configuration
// says otherwise of its work tree: git is then asked where it is.
std::optional<int> run_held(const RepositoryPlace& place, const std::vector<std::string>& git_args, bool plain) {
  const auto config_path = place.common_dir + "/config";
  const auto worktree_path = place.git_dir + "/config.worktree";
  std::vector<OpenedFolder> folders;
  const auto common_dir = open_along(place.common_dir, folders);
  if (!common_dir) return fail_with(common_dir.error());
  const auto git_dir = open_along(place.git_dir, folders);
  if (!git_dir) return fail_with(git_dir.error());
  auto config = open_config(*common_dir, config_path, "config", true);
  if (!config) return fail_with(config.error());
  // The per-work-tree file is held where it is there, or where the configuration may ask
  // for it (made then, so that none can be put there while git runs); what asks is
  // judged below on the held copy.
  const auto unjudged = read_small_descriptor(config->get(), kMostConfigBytes);
  const bool may_ask = unjudged && text_mentions(*unjudged, "worktreeconfig");
  auto worktree = open_config(*git_dir, worktree_path, "config.worktree", may_ask);
  if (!worktree) return fail_with(worktree.error());

  // Every folder on the way that a command could rename or replace is pinned, the
  // innermost first (a folder's path is longer than the one it lies in's).
  std::erase_if(folders, [](const OpenedFolder& folder) { return !agent_could_move(folder.path); });
  std::ranges::sort(folders, std::greater{}, [](const OpenedFolder& folder) { return folder.path.size(); });
  HoldAsk ask;
  for (const auto& folder : folders) ask.pinned.push_back(folder.fd.get());
  ask.files.push_back(config->get());
  if (*worktree) ask.files.push_back(worktree->get());
  if (ask.pinned.size() > kMostPinnedFolders) {
    return fail_with("the repository lies below more folders the agent could move than git is held through here");
  }
  auto hold = hold_repository(ask);
  if (!hold) return fail_with(hold.error());
  // A folder renamed away before it was pinned leaves another one in its place.
  for (const auto& folder : folders) {
    struct stat opened {};
    if (::fstat(folder.fd.get(), &opened) != 0 || identity_of(folder.path) != FileIdentity{opened.st_dev, opened.st_ino}) {
      return fail_with(folder.path + " changed while it was read; run git again");
    }
  }
  const auto config_listing = judge({config_path, hold->copies[0]});
  if (!config_listing) return fail_with(config_listing.error());
  bool places_work_tree = places_its_work_tree(*config_listing);
  if (*worktree) {
    const auto worktree_listing = judge({worktree_path, hold->copies[1]});
    if (!worktree_listing) return fail_with(worktree_listing.error());
    places_work_tree = places_work_tree || places_its_work_tree(*worktree_listing);
  } else if (lists_setting(*config_listing, "extensions.worktreeconfig")) {
    return fail_with(config_path + " changed while it was read; run git again");
  }
  if (plain && places_work_tree) {
    (void)hold->hand_back();
    return std::nullopt;
  }
  return run_holding(std::move(*hold), git_args, repository_environment(place));
}

}  // namespace

bool started_as_git(std::string_view program_name) {
  const auto name = name_of(program_name);
  return name == "git" || (name.starts_with("git-") && name.size() > 4);
}

int run_git_wrapper(std::string_view program_name, std::vector<std::string> args) {
  if (::access(std::string(kRealGit).c_str(), X_OK) != 0) {
    return fail_with("git runs through this program only inside the agent shell's command namespace");
  }
  const auto invocation = read_git_invocation(name_of(program_name), std::move(args));
  if (!invocation.reads_programs) return run_instead(kRealGit, invocation.args, {});
  if (!invocation.unjudgeable.empty()) {
    return fail_with("git's option " + invocation.unjudgeable + " is not taken here: it would read settings no one judged");
  }
  // Where git can find only repositories the agent could not have set up, it finds its own.
  if (invocation.placement.empty() && !placed_by_environment() && finds_only_read_only_repositories(current_folder())) {
    return run_instead(kRealGit, invocation.args, {});
  }
  // Where git finds its repository by the plainest road in a folder the agent can write,
  // it need not be asked first.
  if (invocation.placement.empty() && !placed_by_environment()) {
    if (const auto work_tree = plain_work_tree_above(current_folder())) {
      const auto git_dir = *work_tree + "/.git";
      const RepositoryPlace place{.git_dir = git_dir, .common_dir = git_dir, .work_tree = *work_tree};
      if (could_write_configuration(place)) {
        if (const auto ran = run_held(place, invocation.args, true)) return *ran;
      }
    }
  }
  const auto located = locate_repository(invocation);
  if (!located) return fail_with(located.error());
  // Outside any repository git is kept from finding one made meanwhile.
  if (!*located) return run_instead(kRealGit, invocation.args, {{"GIT_DIR", std::string(kNoRepository)}});
  const auto& place = **located;
  if (!place.bare && !place.work_tree) {
    return fail_with("git runs here only from a repository's work tree, or in a bare repository");
  }
  if (!could_write_configuration(place)) return run_instead(kRealGit, invocation.args, repository_environment(place));
  return run_held(place, invocation.args, false).value_or(kRefused);
}

}  // namespace tool::shell
