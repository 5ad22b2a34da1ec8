/*
 * Maps a workspace path to a private folder in the cache, checks and creates that folder, and
 * removes old folders when the total grows too large. A file's modification time stands for its
 * last use: touch_entry sets it, measure reads it and trim_cache sorts by it. Nothing is kept in
 * memory between calls; the folders themselves are the state.
 */
#include "app/workspace/file_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/tool/paths.h"
#include "app/workspace/file_name.h"
#include "base/sha256.h"

namespace app::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestChars = 32;

// Made 0700 when missing; an existing one must be a real folder of ours, and is made
// 0700 if it was not.
std::expected<void, std::string> private_folder(const fs::path& folder) {
  // Creating first and looking only on EEXIST lets two callers make the same folder at once and
  // both succeed.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(folder.string() + ": " + std::strerror(errno));
  struct stat info {};
  // lstat does not follow links, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(folder.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + ": not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder.string() + ": belongs to another user");
  // The mask takes in the setuid, setgid and sticky bits, so 0755 and 01700 both lead to the
  // chmod.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  return {};
}

struct Entry {
  fs::path folder;
  std::uint64_t bytes = 0;
  fs::file_time_type used;
};

// The folder's files (also temp files of a write in progress) and its latest change.
Entry measure(const fs::path& folder) {
  // Starts at the earliest time there is, so a folder without regular files sorts as the oldest.
  Entry entry{folder, 0, fs::file_time_type::min()};
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (!item.is_regular_file(ec)) continue;
    entry.bytes += item.file_size(ec);
    entry.used = std::max(entry.used, item.last_write_time(ec));
  }
  return entry;
}

}  // namespace

fs::path cache_root() {
  if (auto data = tool::paths::data_dir()) return *data / "cache" / "files";
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / "kestrelon-files";
}

fs::path workspace_file_cache_path(std::string_view workspace_path) {
  // file_name_of gives neither a slash nor "..", so the entry lies directly inside its digest
  // folder, the level that trim_cache removes.
  return cache_root() / base::sha256::hex_of(workspace_path).substr(0, kDigestChars) / file_name_of(workspace_path);
}

bool is_cached(const fs::path& entry) {
  std::error_code ec;
  // On an error file_size answers the largest value, which is above 0, so `ec` has to be tested
  // after it.
  return fs::is_regular_file(entry, ec) && fs::file_size(entry, ec) > 0 && !ec;
}

void touch_entry(const fs::path& entry) {
  std::error_code ec;
  fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);  // a read-only entry is still served
}

std::expected<void, std::string> prepare_entry_folder(const fs::path& entry) {
  if (auto data = tool::paths::data_dir()) {
    if (auto made = tool::paths::create_data_dir(*data); !made) {
      return std::unexpected(data->string() + ": " + made.error().message());
    }
    // mkdir makes one level at a time, so the folders are made from the top down.
    if (auto made = private_folder(*data / "cache"); !made) return made;
  }
  if (auto made = private_folder(cache_root()); !made) return made;
  return private_folder(entry.parent_path());
}

void trim_cache(const fs::path& root, std::uint64_t limit, const std::function<bool(const fs::path&)>& busy) {
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(root, ec)) {
    // is_directory follows links, so a link to a folder needs the second test to be left out.
    if (!item.is_directory(ec) || item.is_symlink(ec)) continue;
    entries.push_back(measure(item.path()));
    total += entries.back().bytes;
  }
  if (total <= limit) return;
  // Oldest first. With a limit of 100 and entries of 60, 50 and 30 bytes in that order, the total
  // of 140 drops to 80 after the first removal and the other two stay.
  std::ranges::sort(entries, {}, &Entry::used);
  for (const Entry& entry : entries) {
    if (total <= limit) return;
    // A busy folder still counts in the total, so the cache can end above the limit.
    if (busy(entry.folder)) continue;
    // remove_all answers the largest value on failure; the total then stays as it was and the next
    // entry is tried.
    if (fs::remove_all(entry.folder, ec) != static_cast<std::uintmax_t>(-1)) total -= std::min(total, entry.bytes);
  }
}

}  // namespace app::workspace
