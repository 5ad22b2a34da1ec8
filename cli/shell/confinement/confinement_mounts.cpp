#include "cli/shell/confinement/confinement_mounts.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "cli/shell/confinement/git_wrapper.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The namespace makes these afresh, whatever the areas say; /tmp is private, though a
// folder below it may be bound.
constexpr std::array<std::string_view, 3> kOwnRoots{"/proc", "/dev", "/sys"};

// /tmp itself stays the namespace's own; what lies below it may be bound.
bool made_afresh(std::string_view path) {
  return path == "/tmp" || std::ranges::any_of(kOwnRoots, [&](std::string_view root) { return is_within(path, root); });
}

bool within_any(std::string_view path, const std::vector<std::string>& folders) {
  return std::ranges::any_of(folders, [&](const std::string& folder) { return is_within(path, folder); });
}

bool exists_no_follow(const std::string& path, struct stat& status) { return ::lstat(path.c_str(), &status) == 0; }

std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  std::ranges::sort(names);
  return names;
}

// Binds `folder` writable, or, when a kept path lies below it, each of its entries but
// the kept ones, going down the folders that lead to a kept path. Links stay as they
// are: in a read-only folder nobody can change where they lead.
void bind_writable(const std::string& folder, const std::vector<std::string>& kept, std::vector<std::string>& out) {
  const bool holds_kept = std::ranges::any_of(kept, [&](const std::string& path) {
    return path != folder && is_within(path, folder);
  });
  if (!holds_kept) {
    out.push_back(folder);
    return;
  }
  for (const auto& name : entries_of(folder)) {
    const auto entry = child_path(folder, name);
    if (made_afresh(entry) || within_any(entry, kept)) continue;
    struct stat status {};
    if (!exists_no_follow(entry, status) || S_ISLNK(status.st_mode)) continue;
    if (S_ISDIR(status.st_mode)) {
      bind_writable(entry, kept, out);
    } else if (S_ISREG(status.st_mode)) {
      out.push_back(entry);
    }
  }
}

}  // namespace

MountPlan plan_mounts(const NamespaceGround& ground, const std::vector<std::string>& areas, const std::string& program) {
  MountPlan plan;
  if (ground.home && is_within(*ground.home, "/tmp") && *ground.home != "/tmp") plan.visible.push_back(*ground.home);
  const auto launcher = resolve_links(clean(program));
  if (is_within(launcher, "/tmp") && !within_any(launcher, plan.visible)) plan.visible.push_back(launcher);
  for (const auto& area : areas) {
    if (!made_afresh(area) && !within_any(area, ground.kept)) bind_writable(area, ground.kept, plan.writable);
  }
  for (const auto& path : ground.masked) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || resolve_links(path) != path) continue;  // masked where it leads
    if (is_within(path, "/tmp") && !within_any(path, plan.visible)) continue;
    if (within_any(path, plan.masked_folders)) continue;
    if (S_ISDIR(status.st_mode)) {
      std::erase_if(plan.masked_files, [&](const std::string& file) { return is_within(file, path); });
      std::erase_if(plan.masked_folders, [&](const std::string& folder) { return is_within(folder, path); });
      plan.masked_folders.push_back(path);
    } else if (std::ranges::find(plan.masked_files, path) == plan.masked_files.end()) {
      plan.masked_files.push_back(path);
    }
  }
  if (within_any(launcher, plan.masked_folders)) plan.unmasked.push_back(launcher);
  return plan;
}

std::vector<std::string> bwrap_arguments(const MountPlan& plan, const NamespaceGround& ground,
                                         const NamespaceDescriptors& descriptors, const std::string& program,
                                         const std::vector<std::string>& args) {
  // The launcher is the process namespace's first process: when it ends, the kernel
  // ends everything left in the namespace, and nothing inside can signal it.
  // /tmp and /dev/shm are bounded tmpfs of the namespace's own; the rest of /dev is
  // read-only, so that nothing can fill it.
  const auto& bounds = ground.bounds;
  std::vector<std::string> out{"--ro-bind", "/", "/", "--dev", "/dev", "--size", std::to_string(bounds.shm_bytes),
                               "--tmpfs", "/dev/shm", "--remount-ro", "/dev", "--proc", "/proc", "--size",
                               std::to_string(bounds.tmp_bytes), "--tmpfs", "/tmp", "--cap-drop", "ALL",
                               "--unshare-pid", "--unshare-ipc", "--as-pid-1", "--new-session"};
  // Run by root, commands would be root of the machine's own user namespace, where no
  // namespace of their own (git's, see git_wrapper.h) can be made without a capability
  // they must not have. They are an ordinary user of a namespace of their own instead,
  // which owns what root owns.
  if (ground.runs_as_root) out.insert(out.end(), {"--unshare-user", "--uid", "1000", "--gid", "1000"});
  for (const auto& path : plan.visible) out.insert(out.end(), {"--ro-bind", path, path});
  for (const auto& path : plan.writable) out.insert(out.end(), {"--bind", path, path});
  // What is bound back inside a masked folder needs its mount point made before the
  // folder turns read-only.
  for (const auto& folder : plan.masked_folders) out.insert(out.end(), {"--perms", "0500", "--tmpfs", folder});
  for (const auto& path : plan.unmasked) out.insert(out.end(), {"--ro-bind", path, path});
  for (const auto& folder : plan.masked_folders) out.insert(out.end(), {"--remount-ro", folder});
  for (std::size_t i = 0; i < plan.masked_files.size() && i < descriptors.empties.size(); ++i) {
    out.insert(out.end(), {"--perms", "0400", "--ro-bind-data", std::to_string(descriptors.empties[i]),
                           plan.masked_files[i]});
  }
  if (ground.git) {
    // The real git and bubblewrap for the wrapper, in a folder no command can change;
    // the wrapper, which is this tool, wherever a command could start git.
    const std::string hold(kGitHold);
    out.insert(out.end(), {"--perms", "0555", "--tmpfs", hold});
    for (const auto folder : {kHeldRepository, kHeldCommon, kNoRepository}) {
      out.insert(out.end(), {"--dir", std::string(folder)});
    }
    out.insert(out.end(), {"--ro-bind", ground.git->real, std::string(kRealGit), "--ro-bind", ground.git->bwrap,
                           std::string(kHeldBwrap), "--remount-ro", hold});
    for (const auto& place : ground.git->places) out.insert(out.end(), {"--ro-bind", program, place});
  }
  for (const auto& name : ground.hidden_variables) out.insert(out.end(), {"--unsetenv", name});
  if (descriptors.filter >= 0) out.insert(out.end(), {"--seccomp", std::to_string(descriptors.filter)});
  out.push_back("--");
  out.push_back(program);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace tool::shell
