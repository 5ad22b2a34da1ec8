#include "cli/shell/confinement/git_wrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// Replaces this process with `program`; returns only when that failed.
int run_instead(std::string_view program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env) {
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  std::string name(program == kRealGit ? "git" : program);
  argv.push_back(name.data());
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(std::string(program).c_str(), argv.data());
  return fail_with("cannot start " + std::string(program) + ": " + std::strerror(errno));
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

std::expected<base::UniqueFd, std::string> open_folder(const std::string& path) {
  base::UniqueFd folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
  return folder;
}

// The repository's folders as they are held. A linked work tree's folder within the
// common one (where `git worktree add` makes it) is reached through the common folder's
// place, with every folder on the way pinned, so that git finds the common folder from
// it as its `commondir` says, relative; one elsewhere gets a place of its own.
struct HeldFolders {
  std::vector<base::UniqueFd> shown;   // the common folder first
  std::vector<base::UniqueFd> pinned;  // the innermost first
  int git_dir = -1;                    // one of the above
  std::string git_dir_below;           // the git folder's path below the common one's place
};

std::vector<std::string> names_below(const std::string& folder, const std::string& path) {
  std::vector<std::string> names;
  if (!path.starts_with(folder + "/")) return names;
  for (std::string_view rest = std::string_view(path).substr(folder.size() + 1); !rest.empty();) {
    const auto slash = rest.find('/');
    names.emplace_back(rest.substr(0, slash));
    if (names.back().empty() || names.back() == "." || names.back() == "..") return {};
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return names;
}

std::expected<HeldFolders, std::string> open_held_folders(const RepositoryPlace& place) {
  HeldFolders held;
  auto common = open_folder(place.common_dir);
  if (!common) return std::unexpected(common.error());
  held.git_dir = common->get();
  held.shown.push_back(std::move(*common));
  if (place.git_dir == place.common_dir) return held;
  const auto names = names_below(place.common_dir, place.git_dir);
  if (names.empty() || names.size() > kMostPinnedFolders) {
    auto git_dir = open_folder(place.git_dir);
    if (!git_dir) return std::unexpected(git_dir.error());
    held.git_dir = git_dir->get();
    held.shown.push_back(std::move(*git_dir));
    return held;
  }
  for (const auto& name : names) {
    base::UniqueFd next(::openat(held.git_dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected("cannot open " + place.git_dir + ": " + std::strerror(errno));
    held.git_dir = next.get();
    held.pinned.insert(held.pinned.begin(), std::move(next));
  }
  held.git_dir_below = place.git_dir.substr(place.common_dir.size() + 1);
  return held;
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
  std::string path;     // where the repository has it
  std::string held_at;  // the held copy, as git reads it
  FileIdentity copy;    // what the launcher put there
};

// The listing of `file` (as held) when it sets nothing that could make git start a program.
std::expected<std::string, std::string> judge(const JudgedFile& file) {
  // A file renamed away before it was held leaves another one under its name.
  if (identity_of(file.held_at) != file.copy) return std::unexpected(file.path + " changed while it was read; run git again");
  auto bytes = read_small_file(file.held_at, kMostConfigBytes);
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
// as they are (repository_hold_wire.h) and shows its folders at places of its own; git
// runs there on the very bytes judged, named its folders (so that .git/commondir is not
// read again), and the hold lasts as long as git and what it starts.
int run_held(const RepositoryPlace& place, const std::vector<std::string>& git_args) {
  const auto config_path = place.common_dir + "/config";
  const auto worktree_path = place.git_dir + "/config.worktree";
  auto folders = open_held_folders(place);
  if (!folders) return fail_with(folders.error());
  auto config = open_config(folders->shown.front().get(), config_path, "config", true);
  if (!config) return fail_with(config.error());
  // The per-work-tree file is held where it is there, or where the configuration may ask
  // for it (made then, so that none can be put there while git runs); what asks is
  // judged below on the held copy.
  const auto unjudged = read_small_file(config_path, kMostConfigBytes);
  const bool may_ask = unjudged && text_mentions(*unjudged, "worktreeconfig");
  auto worktree = open_config(folders->git_dir, worktree_path, "config.worktree", may_ask);
  if (!worktree) return fail_with(worktree.error());

  HoldAsk ask;
  for (const auto& folder : folders->shown) ask.shown.push_back(folder.get());
  for (const auto& folder : folders->pinned) ask.pinned.push_back(folder.get());
  ask.files.push_back(config->get());
  if (*worktree) ask.files.push_back(worktree->get());
  auto hold = hold_repository(ask);
  if (!hold) return fail_with(hold.error());
  const auto& places = hold->held.places;
  const std::string& held_common_dir = places[0];
  const std::string held_git_dir = places.size() > 1 ? places[1]
                                   : folders->git_dir_below.empty() ? places[0]
                                                                    : places[0] + "/" + folders->git_dir_below;
  const auto config_listing = judge({config_path, held_common_dir + "/config", hold->held.copies[0]});
  if (!config_listing) return fail_with(config_listing.error());
  if (*worktree) {
    if (auto judged = judge({worktree_path, held_git_dir + "/config.worktree", hold->held.copies[1]}); !judged) {
      return fail_with(judged.error());
    }
  } else if (lists_setting(*config_listing, "extensions.worktreeconfig")) {
    return fail_with(config_path + " changed while it was read; run git again");
  }
  // Git, and every process it starts, keeps the hold.
  ::fcntl(hold->connection.get(), F_SETFD, 0);
  std::vector<std::pair<std::string, std::string>> env{{"GIT_DIR", held_git_dir}, {"GIT_COMMON_DIR", held_common_dir}};
  if (place.work_tree) env.emplace_back("GIT_WORK_TREE", *place.work_tree);
  return run_instead(kRealGit, git_args, env);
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
  const auto located = locate_repository(invocation);
  if (!located) return fail_with(located.error());
  // Outside any repository git is kept from finding one made meanwhile.
  if (!*located) return run_instead(kRealGit, invocation.args, {{"GIT_DIR", std::string(kNoRepository)}});
  const auto& place = **located;
  if (!place.bare && !place.work_tree) {
    return fail_with("git runs here only from a repository's work tree, or in a bare repository");
  }
  const bool writable = agent_could_write(place.common_dir + "/config") || agent_could_write(place.git_dir + "/config.worktree");
  if (!writable) {
    std::vector<std::pair<std::string, std::string>> env{{"GIT_DIR", place.git_dir},
                                                         {"GIT_COMMON_DIR", place.common_dir}};
    if (place.work_tree) env.emplace_back("GIT_WORK_TREE", *place.work_tree);
    return run_instead(kRealGit, invocation.args, env);
  }
  return run_held(place, invocation.args);
}

}  // namespace tool::shell
