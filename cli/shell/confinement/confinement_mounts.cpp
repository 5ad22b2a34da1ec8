#include "cli/shell/confinement/confinement_mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "cli/config/paths.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The namespace gives these its own treatment: a fresh /proc, /sys read-only, and /dev
// as it is (device nodes ignore a read-only mount, and /dev/shm must stay writable).
constexpr std::array<std::string_view, 3> kSystemRoots{"/proc", "/sys", "/dev"};

struct HomeEntry {
  std::string_view name;
  bool folder;
};

// What the file gate refuses by name in the home folder: the shell's start-up files
// (run by every new shell outside the namespace), credentials, and user services.
constexpr std::array<HomeEntry, 14> kHomeEntries{{{".bashrc", false},
                                                   {".bash_profile", false},
                                                   {".bash_login", false},
                                                   {".profile", false},
                                                   {".zshrc", false},
                                                   {".zshenv", false},
                                                   {".zprofile", false},
                                                   {".netrc", false},
                                                   {".npmrc", false},
                                                   {".pypirc", false},
                                                   {".aws", true},
                                                   {".ssh", true},
                                                   {".gnupg", true},
                                                   {".config/systemd", true}}};

bool exists_no_follow(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool writable_folder(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The first symbolic link on the way to `path` (itself included) that sits in a folder
// commands can write; none when every link is out of their reach.
std::optional<std::string> swappable_link(const std::string& path) {
  std::string walked;  // the resolved way so far; empty for the root
  std::size_t at = 1;
  while (at <= path.size()) {
    const auto next = std::min(path.find('/', at), path.size());
    std::string step = walked + "/" + path.substr(at, next - at);
    at = next + 1;
    struct stat status {};
    if (::lstat(step.c_str(), &status) != 0) return std::nullopt;  // the rest is missing
    if (S_ISLNK(status.st_mode)) {
      if (writable_folder(walked.empty() ? "/" : walked)) return step;
      step = resolve_links(step);
    }
    walked = step == "/" ? std::string() : step;
  }
  return std::nullopt;
}

bool within_any(const std::string& path, const std::vector<std::string>& folders) {
  return std::ranges::any_of(folders, [&](const std::string& folder) { return is_within(path, folder); });
}

}  // namespace

std::vector<MountTarget> confinement_targets(const ProtectedPaths& protected_paths,
                                             const std::optional<std::string>& home) {
  std::vector<MountTarget> targets;
  for (const auto& root : protected_paths.roots()) {
    targets.push_back({.path = root.path, .make_when_missing = true, .required = true});
  }
  if (home) {
    for (const auto& entry : kHomeEntries) {
      targets.push_back({.path = clean(*home + "/" + std::string(entry.name)), .make_when_missing = entry.folder});
    }
  }
  targets.push_back({.path = "/etc"});
  return targets;
}

std::expected<MountPlan, std::string> prepare_mounts(const std::vector<MountTarget>& targets) {
  std::vector<std::string> read_only;
  std::vector<std::string> pinned;
  for (const auto& target : targets) {
    if (std::ranges::any_of(kSystemRoots, [&](std::string_view root) { return is_within(target.path, root); })) {
      continue;
    }
    if (const auto link = swappable_link(target.path); link && target.required) {
      return std::unexpected(fmt::format("{} is a symbolic link in a folder commands can change, so {} cannot be "
                                         "kept read-only for them",
                                         *link, target.path));
    }
    if (!exists_no_follow(target.path) && target.make_when_missing) {
      if (auto made = config::make_private_dir(target.path); !made && target.required) {
        return std::unexpected(made.error().message);
      }
    }
    const std::string resolved = resolve_links(target.path);
    struct stat status {};
    if (::stat(resolved.c_str(), &status) != 0) continue;
    read_only.push_back(resolved);
    for (std::string folder = parent_of(resolved); folder != "/"; folder = parent_of(folder)) {
      if (writable_folder(parent_of(folder))) pinned.push_back(folder);
    }
  }

  // Parents before what lies below them; whatever an earlier read-only mount covers
  // needs no mount of its own.
  std::ranges::sort(read_only);
  MountPlan plan;
  for (auto& path : read_only) {
    if (!within_any(path, plan.read_only)) plan.read_only.push_back(std::move(path));
  }
  std::ranges::sort(pinned);
  for (auto& folder : pinned) {
    if (within_any(folder, plan.read_only) || std::ranges::find(plan.pinned, folder) != plan.pinned.end()) continue;
    plan.pinned.push_back(std::move(folder));
  }
  return plan;
}

std::vector<std::string> bwrap_arguments(const MountPlan& plan, const std::string& program,
                                         const std::vector<std::string>& args) {
  // The launcher is the process namespace's first process: when it ends, the kernel
  // ends everything left in the namespace, and nothing inside can signal it.
  std::vector<std::string> out{"--dev-bind", "/",     "/",         "--cap-drop", "ALL",  "--unshare-pid", "--as-pid-1",
                               "--proc",     "/proc", "--ro-bind", "/sys",       "/sys", "--new-session"};
  for (const auto& folder : plan.pinned) out.insert(out.end(), {"--dev-bind", folder, folder});
  for (const auto& path : plan.read_only) out.insert(out.end(), {"--ro-bind", path, path});
  out.push_back("--");
  out.push_back(program);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace tool::shell
