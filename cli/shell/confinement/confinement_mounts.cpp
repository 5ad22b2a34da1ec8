#include "cli/shell/confinement/confinement_mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "cli/shell/confinement/git_wrapper.h"
#include "cli/shell/confinement/repository_hold_wire.h"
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
// are: in a read-only folder nobody can change where they lead. Without `hidden`, the
// folder's own hidden entries stay read-only: left out, or held where it is bound whole.
void bind_writable(const std::string& folder, const std::vector<std::string>& kept, bool hidden, MountPlan& plan) {
  const bool holds_kept = std::ranges::any_of(kept, [&](const std::string& path) {
    return path != folder && is_within(path, folder);
  });
  for (const auto& name : holds_kept || hidden ? std::vector<std::string>() : entries_of(folder)) {
    struct stat status {};
    const auto entry = child_path(folder, name);
    if (name.starts_with('.') && exists_no_follow(entry, status) && !S_ISLNK(status.st_mode)) {
      plan.held.push_back(entry);
    }
  }
  if (!holds_kept) {
    plan.writable.push_back(folder);
    return;
  }
  for (const auto& name : entries_of(folder)) {
    const auto entry = child_path(folder, name);
    if (made_afresh(entry) || within_any(entry, kept) || (!hidden && name.starts_with('.'))) continue;
    struct stat status {};
    if (!exists_no_follow(entry, status) || S_ISLNK(status.st_mode)) continue;
    if (S_ISDIR(status.st_mode)) {
      bind_writable(entry, kept, true, plan);
    } else if (S_ISREG(status.st_mode)) {
      plan.writable.push_back(entry);
    }
  }
}

// Parents first, by the names between the slashes.
bool parent_first(const std::string& a, const std::string& b) {
  return std::ranges::lexicographical_compare(path_components(a), path_components(b));
}

std::string make_one_stand_in(const MaskStandIn& stand_in) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(stand_in.path).parent_path(), error);
  if (error) return error.message();
  if (stand_in.shape == StandIn::folder) return ::mkdir(stand_in.path.c_str(), 0700) == 0 ? "" : std::strerror(errno);
  const int made = ::open(stand_in.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) return std::strerror(errno);
  ::close(made);
  return {};
}

}  // namespace

std::string folder_out_of_sight(const NamespaceGround& ground, const std::vector<WritableArea>& areas,
                                const std::string& program, const std::string& folder) {
  struct stat status {};
  if (folder.empty() || folder[0] != '/' || ::stat(folder.c_str(), &status) != 0) return {};
  std::vector<std::string> brought_back{resolve_links(clean(program))};
  if (ground.home) brought_back.push_back(*ground.home);
  for (const auto& area : areas) brought_back.push_back(area.path);
  const auto written = clean(folder);
  for (const auto& form : {written, resolve_links(written)}) {
    const auto out_of_sight = [&](std::string_view why) {
      return "the folder " + folder + " is not visible to commands: " + std::string(why) +
             "; run the command in a folder outside them, such as the transfer folder";
    };
    if (is_within(form, "/tmp") && !within_any(form, brought_back)) {
      return out_of_sight("they run with a /tmp of their own, which hides the machine's /tmp");
    }
    if (is_within(form, "/dev")) {
      return out_of_sight("they run with a /dev of their own, which hides the machine's /dev and /dev/shm");
    }
    if (is_within(form, "/proc")) {
      return out_of_sight("they run with a /proc of their own, which shows only their own processes");
    }
    if (within_any(form, ground.masked)) {
      return out_of_sight("it lies in a place kept from them (credentials or the tool's own)");
    }
  }
  return {};
}

std::vector<PlaceIdentity> identify_places(const std::vector<std::string>& paths) {
  std::vector<PlaceIdentity> identities;
  for (const auto& path : paths) {
    struct stat status {};
    const bool exists = exists_no_follow(path, status);
    identities.push_back(exists ? PlaceIdentity{true, status.st_dev, status.st_ino} : PlaceIdentity{});
  }
  return identities;
}

std::vector<std::string> make_stand_ins(const NamespaceGround& ground) {
  std::vector<std::string> failures;
  for (const auto& stand_in : ground.stand_ins) {
    struct stat status {};
    if (exists_no_follow(stand_in.path, status)) continue;
    if (auto failed = make_one_stand_in(stand_in); !failed.empty()) {
      failures.push_back("cannot make an empty " + std::string(stand_in.shape == StandIn::folder ? "folder" : "file") +
                         " at " + stand_in.path + " to mask what appears there later: " + failed);
    }
  }
  return failures;
}

MountPlan plan_mounts(const NamespaceGround& ground, const std::vector<WritableArea>& areas, const std::string& program) {
  MountPlan plan;
  if (ground.home && is_within(*ground.home, "/tmp") && *ground.home != "/tmp") plan.visible.push_back(*ground.home);
  const auto launcher = resolve_links(clean(program));
  if (is_within(launcher, "/tmp") && !within_any(launcher, plan.visible)) plan.visible.push_back(launcher);
  for (const auto& area : areas) {
    if (!made_afresh(area.path) && !within_any(area.path, ground.kept)) {
      bind_writable(area.path, ground.kept, area.hidden_entries, plan);
    }
  }
  // A hidden entry that another area opens stays open.
  std::erase_if(plan.held, [&](const std::string& entry) {
    return std::ranges::any_of(areas, [&](const WritableArea& area) { return area_holds(area, {entry}); });
  });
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
  // A held entry after the folder it lies in, and before what is opened again below it.
  std::vector<std::pair<std::string, bool>> binds;
  for (const auto& path : plan.writable) binds.emplace_back(path, true);
  for (const auto& path : plan.held) binds.emplace_back(path, false);
  std::ranges::stable_sort(binds, parent_first, &std::pair<std::string, bool>::first);
  // A hidden entry may go before the namespace is made (an editor's swap file): then there
  // is nothing to hold.
  for (const auto& [path, writable] : binds) out.insert(out.end(), {writable ? "--bind" : "--ro-bind-try", path, path});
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
    // The real git for the wrapper, in a folder no command can change;
    // the wrapper (git_programs.h) wherever a command could start git.
    const std::string hold(kGitHold);
    out.insert(out.end(), {"--perms", "0555", "--tmpfs", hold});
    for (const auto folder : {kHoldPlaces, kNoRepository}) out.insert(out.end(), {"--dir", std::string(folder)});
    out.insert(out.end(), {"--ro-bind", ground.git->real, std::string(kRealGit), "--remount-ro", hold});
    for (const auto& place : ground.git->places) out.insert(out.end(), {"--ro-bind", ground.git->stand_in, place});
  }
  for (const auto& name : ground.hidden_variables) out.insert(out.end(), {"--unsetenv", name});
  if (descriptors.filter >= 0) out.insert(out.end(), {"--seccomp", std::to_string(descriptors.filter)});
  out.push_back("--");
  out.push_back(program);
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace tool::shell
