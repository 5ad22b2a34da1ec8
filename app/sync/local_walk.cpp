#include "app/sync/local_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/utf8.h"

namespace app::sync {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string relative_text(std::string_view raw) {
  std::string text = base::utf8::decode_lossy(raw);
  std::ranges::replace(text, '\\', '/');
  return text;
}

void walk_into(int fd, const std::filesystem::path& folder, const std::string& rel_prefix, LocalWalk& out) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  out.folders.push_back(folder);
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    if (name.front() == '.') {
      if (entry->d_type == DT_REG && (starts_with(name, kToolPullPrefix) || starts_with(name, kSyncPullPrefix))) {
        out.leftovers.push_back(folder / name);
      }
      continue;
    }
    unsigned char type = entry->d_type;
    struct stat info {};
    const bool known = type == DT_REG || type == DT_DIR || type == DT_LNK;
    if (!known || type == DT_REG) {
      // The one metadata read of a file; links are not followed.
      if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      out.files.push_back({relative_text(rel_prefix + entry->d_name), folder / name, local_state_of(info)});
    } else if (type == DT_DIR) {
      const int child = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) walk_into(child, folder / name, rel_prefix + entry->d_name + "/", out);
    }
  }
}

}  // namespace

LocalWalk walk_folder(const std::filesystem::path& root) {
  LocalWalk out;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk_into(fd, root, "", out);
  return out;
}

}  // namespace app::sync
