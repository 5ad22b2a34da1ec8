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

#include "base/process.h"
#include "cli/shell/confinement/git_config_text.h"
#include "cli/shell/confinement/git_held_namespace.h"
#include "cli/shell/confinement/git_invocation.h"
#include "cli/shell/confinement/git_read_only_repository.h"
#include "cli/shell/confinement/git_repository_settings.h"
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

// What `path` holds now (empty when it is missing), as one read.
std::expected<std::string, std::string> read_once(const std::string& path) {
  auto bytes = read_small_file(path, kMostConfigBytes);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == ENOENT) return std::string();
  if (bytes.error() == EFBIG) return std::unexpected("larger than 1 MiB");
  return std::unexpected(std::string(std::strerror(bytes.error())));
}

// `bytes` (one configuration file) as git's own parser reads it: "key\nvalue\0" each.
// An empty file (or a missing one) sets nothing, and a plain one our own reader lists as git
// would: neither needs git started.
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

struct JudgedFile {
  std::string path;     // where the repository has it
  std::string held_at;  // where git reads it in its own namespace
  std::string bytes;
  std::string listing;  // `bytes` as git lists them
};

int run_on_judged_copy(const RepositoryPlace& place, const std::vector<JudgedFile>& files,
                       const std::vector<std::string>& git_args) {
  const bool linked = place.common_dir != place.git_dir;
  HeldRepository held{.git_dir = place.git_dir};
  if (linked) held.common_dir = place.common_dir;
  for (const auto& file : files) held.files.push_back({file.held_at, file.bytes});
  if (auto entered = enter_held_namespace(held); !entered) return fail_with(entered.error());
  // The common folder is named too where it is the repository's own: git would otherwise
  // read .git/commondir again, which a command may have pointed at another repository since.
  std::vector<std::pair<std::string, std::string>> env{
      {"GIT_DIR", std::string(kHeldRepository)}, {"GIT_COMMON_DIR", std::string(linked ? kHeldCommon : kHeldRepository)}};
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
  const auto held_config = std::string(place.common_dir != place.git_dir ? kHeldCommon : kHeldRepository) + "/config";
  std::vector<JudgedFile> files{{place.common_dir + "/config", held_config, {}},
                                {place.git_dir + "/config.worktree", std::string(kHeldRepository) + "/config.worktree", {}}};
  const bool writable = agent_could_write(files[0].path) || agent_could_write(files[1].path);
  if (!writable) {
    std::vector<std::pair<std::string, std::string>> env{{"GIT_DIR", place.git_dir},
                                                         {"GIT_COMMON_DIR", place.common_dir}};
    if (place.work_tree) env.emplace_back("GIT_WORK_TREE", *place.work_tree);
    return run_instead(kRealGit, invocation.args, env);
  }
  for (auto& file : files) {
    auto bytes = read_once(file.path);
    if (!bytes) return fail_with("cannot read " + file.path + ": " + bytes.error());
    auto listing = listing_of(*bytes);
    if (!listing) return fail_with("cannot read " + file.path + ": " + listing.error());
    if (const auto refused = refused_repository_setting(*listing); !refused.empty()) {
      return fail_with("the repository's configuration " + file.path + " sets " + refused +
                       ", which could make git start a program; git runs here only where the agent cannot have set it");
    }
    file.bytes = std::move(*bytes);
    file.listing = std::move(*listing);
  }
  // A missing per-work-tree file is read only when the judged configuration asks for it.
  if (!lists_setting(files[0].listing, "extensions.worktreeconfig") && ::access(files[1].path.c_str(), F_OK) != 0) {
    files.pop_back();
  }
  return run_on_judged_copy(place, files, invocation.args);
}

}  // namespace tool::shell
