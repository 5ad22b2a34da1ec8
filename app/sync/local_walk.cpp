#include "app/sync/local_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"

namespace app::sync {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The name with every byte that is not UTF-8 written "\xHH".
std::string shown_name(std::string_view name) {
  std::string shown;
  while (!name.empty()) {
    const auto next = base::utf8::decode_next(name);
    if (next.step == base::utf8::Step::character) {
      shown += name.substr(0, next.length);
    } else {
      for (const char byte : name.substr(0, next.length)) shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(byte));
    }
    name.remove_prefix(next.length);
  }
  return shown;
}

// Why the name cannot be synced as it is, or empty.
std::string refusal_of(std::string_view name, bool folder) {
  const char* what = folder ? "rename the folder to sync what it holds" : "rename the file to sync it";
  if (!base::utf8::is_valid(name)) return fmt::format("not synced: the name is not UTF-8; {}", what);
  if (name.find('\\') != std::string_view::npos) {
    return fmt::format("not synced: the workspace reads \"\\\" in a name as a folder separator; {}", what);
  }
  return {};
}

// A file or folder this side left while downloading into the folder.
bool is_leftover(std::string_view name, unsigned char type) {
  if (type == DT_REG) return starts_with(name, kToolPullPrefix) || starts_with(name, kSyncPullPrefix);
  return type == DT_DIR && starts_with(name, kSyncPullPrefix);
}

// A file or folder to take from a folder, under the name its paths sort by: a folder's
// name with "/" after it. Each folder's entries taken in that order, the whole walk
// lists its files in path order, byte by byte.
struct Taken {
  std::string key;
  bool folder = false;
  LocalState state;  // a file's
};

void walk_into(int fd, const std::filesystem::path& folder, const std::string& rel_prefix, LocalWalk& out) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  out.folders.push_back(folder);
  const int dir_fd = ::dirfd(dir.get());
  std::vector<Taken> taken;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat info {};
    const bool hidden = name.front() == '.';
    const bool known = type == DT_REG || type == DT_DIR || type == DT_LNK;
    if (!known || (type == DT_REG && !hidden)) {
      // The one metadata read of a file; links are not followed.
      if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (hidden) {
      if (is_leftover(name, type)) out.leftovers.push_back(folder / name);
      continue;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    if (auto reason = refusal_of(name, type == DT_DIR); !reason.empty()) {
      out.refused.push_back({rel_prefix + shown_name(name), std::move(reason), type == DT_REG ? local_state_of(info) : LocalState{}});
      continue;
    }
    if (type == DT_REG) {
      taken.push_back({std::string(name), false, local_state_of(info)});
    } else {
      taken.push_back({std::string(name) + '/', true, {}});
    }
  }
  std::sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.key < b.key; });
  for (auto& item : taken) {
    if (!item.folder) {
      out.files.push_back({rel_prefix + item.key, item.state});
      continue;
    }
    const std::string prefix = rel_prefix + item.key;
    item.key.pop_back();  // the folder's own name
    const int child = ::openat(dir_fd, item.key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) walk_into(child, folder / item.key, prefix, out);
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
