/*
 * Makes random edits to a local folder on disk and to a workspace store, and tells a ledger the
 * digests of what each edit wrote, replaced, moved or removed. run() serves one side: it waits a
 * random gap, lists that side's files, and lets one_edit draw an action, until stop() wakes it.
 * Local edits go through plain system calls and can lose a race with whatever else changes the
 * folder, so they report what they really found; workspace edits do their work inside the store's
 * update callback. An edit of both sides crosses over from either run.
 */
#include "editors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/sha256.h"

namespace churn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kManyFiles = 1500;  // above this, deletes and renames take over from creations
constexpr std::array kStems = {"notes", "report final", "отчёт", "черновик v2", "文件", "会议 记录",
                               "📁 plan", "🎉 party", "mixed Ωmega ü", "a"};
constexpr std::array kExtensions = {".txt", ".md", ".bin", "", ".tar.gz"};
// The last entry is three levels deep, so whoever writes below these folders has to create the
// whole chain of parents.
constexpr std::array kFolders = {"docs", "проекты", "资料", "🎵 music", "with space", "deep/er/still"};

std::string digest(std::string_view bytes) { return base::sha256::hex_of(bytes); }

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool hidden(const fs::path& name) { return name.native().starts_with('.'); }

// Reads from offset 0 with pread, so the descriptor's own position plays no part. Nullopt means a
// read error; an empty file gives an empty string.
std::optional<std::string> read_fd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const auto got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto bytes = read_fd(fd);
  ::close(fd);
  return bytes;
}

// pwrite may take fewer bytes than asked, so the rest is sent again from the new offset. A result
// of 0 counts as failure, which keeps the loop from spinning. Empty input succeeds without a
// write.
bool write_at(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const auto put = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    at += put;
  }
  return true;
}

template <class T, std::size_t N>
const T& pick(const std::array<T, N>& from, std::mt19937_64& rng) {
  return from[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// `from` must not be empty: size() - 1 would wrap round. one_edit sees to that by creating a file
// when its list is empty.
const std::string& pick(const std::vector<std::string>& from, std::mt19937_64& rng) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

bool chance(std::mt19937_64& rng, double p) { return std::bernoulli_distribution(p)(rng); }

}  // namespace

Editors::Editors(fs::path folder, fs::path trash, devservice::WorkspaceFiles& workspace, Ledger& ledger,
                 std::uint64_t seed)
    : folder_(std::move(folder)), trash_(std::move(trash)), workspace_(workspace), ledger_(ledger), seed_(seed) {}

void Editors::stop() {
  {
    // The flag changes under the mutex so that a pause() between checking it and going to sleep
    // cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

// True when the gap has passed, false once stop() was called, even if that was before the wait
// began. The predicate also absorbs spurious wake-ups.
bool Editors::pause(std::chrono::milliseconds gap) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, gap, [this] { return stopped_; });
}

// Blocks its thread until stop(). The flag is looked at only between edits, so a burst under way
// is finished first.
void Editors::run(Side side) {
  // Each side gets its own repeatable sequence: seed 7 gives 14 for local and 15 for the
  // workspace, seed 8 gives 16 and 17, so neighbouring seeds do not overlap.
  Rng rng(seed_ * 2 + (side == Side::local ? 0 : 1));
  // Gaps of 10 ms to 3 s, as many short ones as long ones on a log scale.
  std::uniform_real_distribution<double> log_gap(std::log(10.0), std::log(3000.0));
  while (pause(std::chrono::milliseconds(static_cast<long>(std::exp(log_gap(rng)))))) one_edit(side, rng);
}

// Random bytes of a random size. Normally 8% are empty, 52% have up to 4 KiB, 30% up to 256 KiB
// and 10% up to 4 MiB; `small` draws evenly from 0 to 8 KiB instead.
std::string Editors::content(Rng& rng, bool small) {
  const double roll = std::uniform_real_distribution<double>(0, 1)(rng);
  std::size_t size = 0;
  if (small) {
    size = std::uniform_int_distribution<std::size_t>(0, 8192)(rng);
  } else if (roll < 0.08) {
    size = 0;
  } else if (roll < 0.6) {
    size = std::uniform_int_distribution<std::size_t>(1, 4096)(rng);
  } else if (roll < 0.9) {
    size = std::uniform_int_distribution<std::size_t>(4097, 256 * 1024)(rng);
  } else {
    size = std::uniform_int_distribution<std::size_t>(256 * 1024, 4 * 1024 * 1024)(rng);
  }
  std::string bytes(size, '\0');
  // One 64-bit draw fills eight bytes, lowest first. For a size of 10 the second draw gives only
  // two bytes, held back by the bound on at + i.
  for (std::size_t at = 0; at < size; at += 8) {
    const auto word = rng();
    for (std::size_t i = 0; i < 8 && at + i < size; ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
  }
  return bytes;
}

// Returns a relative path not handed out before; the running number makes it unique and L or W
// tells the side that made it. Number 12 on the local side may give "docs/notes L12.txt", or
// "docs/new L12/notes L12.txt" with a new folder. Nothing is created here.
std::string Editors::fresh_path(Side side, Rng& rng, bool new_folder) {
  const auto number = ++names_;
  std::string folder;
  if (new_folder) {
    folder = fmt::format("{}new {}{}/", chance(rng, 0.5) ? std::string(pick(kFolders, rng)) + "/" : std::string(),
                         side == Side::local ? "L" : "W", number);
  } else if (chance(rng, 0.5)) {
    folder = std::string(pick(kFolders, rng)) + "/";
  }
  return fmt::format("{}{} {}{}{}", folder, pick(kStems, rng), side == Side::local ? "L" : "W", number,
                     pick(kExtensions, rng));
}

// Lists regular files relative to the folder, leaving out hidden names and those conflict_base
// recognises, so neither gets edited. An error while walking ends the loop, and the caller gets
// what was found so far.
std::vector<std::string> Editors::local_files() const {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder_, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (hidden(it->path().filename())) {
      // Skipping the entry alone would still descend into a hidden folder.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    auto rel = fs::relative(it->path(), folder_, error).string();
    if (!conflict_base(rel)) found.push_back(std::move(rel));
  }
  return found;
}

std::vector<std::string> Editors::workspace_files() const {
  std::vector<std::string> found;
  for (auto& file : workspace_.listing()) {
    if (!conflict_base(file.path)) found.push_back(std::move(file.path));
  }
  return found;
}

// One draw from 0 to 100 picks the action. Up to 1500 files: 22% a new file, 6% one in a new
// folder, 1% a burst, 15% append, 12% same size, 12% other size, 5% both sides, 13% rename, 14%
// delete. Above that the first three drop out: append takes everything below 44, and rename
// shrinks to 5% while delete grows to 22%. A roll of 80 is thus a rename in a normal folder and a
// delete in a crowded one.
void Editors::one_edit(Side side, Rng& rng) {
  const auto files = side == Side::local ? local_files() : workspace_files();
  const bool crowded = files.size() > kManyFiles;
  const double roll = std::uniform_real_distribution<double>(0, 100)(rng);
  const auto change = [&](Change how) {
    const auto& path = pick(files, rng);
    side == Side::local ? local_change(path, how, rng) : workspace_change(path, how, rng);
  };
  const auto create = [&](bool new_folder) {
    const auto path = fresh_path(side, rng, new_folder);
    side == Side::local ? local_create(path, content(rng)) : workspace_create(path, content(rng));
  };
  if (files.empty() || (!crowded && roll < 22)) return create(false);
  if (!crowded && roll < 28) return create(true);
  if (!crowded && roll < 29) {  // a burst of small files, often in a folder of their own
    ledger_.count(side, &SideCounts::bursts);
    const bool own_folder = chance(rng, 0.5);
    // Only the folder part of this path is used; no file is made under its own name. Without a
    // folder of its own the burst goes to the top level.
    const auto first = fresh_path(side, rng, own_folder);
    const auto count = std::uniform_int_distribution<int>(20, 120)(rng);
    const auto folder = own_folder ? fs::path(first).parent_path().string() + "/" : std::string();
    for (int i = 0; i < count; ++i) {
      // Both the running number and i go into the name, as in "burst L31 0.txt" and "burst L32
      // 1.txt".
      const auto path = fmt::format("{}burst {}{} {}.txt", folder, side == Side::local ? "L" : "W", ++names_, i);
      side == Side::local ? local_create(path, content(rng, true)) : workspace_create(path, content(rng, true));
    }
    return;
  }
  if (roll < 44) return change(Change::append);
  if (roll < 56) return change(Change::same_size);
  if (roll < 68) return change(Change::other_size);
  if (roll < 73) {  // the same file on both sides within 0.3 s, if the other side has it
    const auto& path = pick(files, rng);
    // This is a snapshot: the file may still vanish before edit_both reaches it, in which case the
    // change on that side does nothing.
    const bool on_both = side == Side::local ? workspace_.get(path).has_value() : fs::exists(folder_ / path);
    if (!on_both) return change(Change::other_size);
    ledger_.count(side, &SideCounts::both_sides);
    return edit_both(path, side, rng);
  }
  const auto& path = pick(files, rng);
  if (roll < (crowded ? 78 : 86)) {
    const auto to = fresh_path(side, rng, chance(rng, 0.2));
    return side == Side::local ? local_rename(path, to) : workspace_rename(path, to);
  }
  side == Side::local ? local_delete(path) : workspace_delete(path);
}

void Editors::edit_both(const std::string& rel, Side first, Rng& rng) {
  // The cast relies on the three Change values being numbered 0 to 2.
  const auto how = [&] { return static_cast<Change>(std::uniform_int_distribution<int>(0, 2)(rng)); };
  const auto gap = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(rng));
  if (first == Side::local) {
    local_change(rel, how(), rng);
    std::this_thread::sleep_for(gap);
    workspace_change(rel, how(), rng);
  } else {
    workspace_change(rel, how(), rng);
    std::this_thread::sleep_for(gap);
    local_change(rel, how(), rng);
  }
}

void Editors::write_large_local() {
  // A generator of its own keeps this call from shifting the sequences that run() draws.
  Rng rng(seed_ ^ 0x6c61726765ULL);
  const auto path = fresh_path(Side::local, rng, false);
  std::string bytes = content(rng);
  // content() gives at most 4 MiB, so this pads and never cuts: the file is exactly 4 MiB, random
  // at the start and filled up with 'x'.
  bytes.resize(4 * 1024 * 1024, 'x');
  local_create(path, bytes);
}

void Editors::local_create(const std::string& rel, const std::string& bytes) {
  const auto path = folder_ / rel;
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  // O_EXCL makes the open fail if the name is already there, so a creation cannot overwrite a file
  // the ledger knows under other content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ledger_.in_passing(rel, digest(""));  // what the file holds until it is written
  if (write_at(fd, bytes, 0)) ledger_.wrote(Side::local, rel, digest(bytes), std::nullopt);
  ::close(fd);
}

// Edits the opened file in place and reports the old and new digests. The descriptor stays with
// that file even if its name is removed or given to another one meanwhile.
void Editors::local_change(const std::string& rel, Change change, Rng& rng) {
  const int fd = ::open((folder_ / rel).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // gone meanwhile
  const auto old = read_fd(fd);
  if (!old) return (void)::close(fd);
  std::string next;
  bool written = false;
  switch (change) {
    case Change::append: {
      const auto more = content(rng);
      next = *old + more;
      written = write_at(fd, more, static_cast<off_t>(old->size()));
      break;
    }
    case Change::same_size:
      next = content(rng);
      // Cutting or padding with zeros brings the new bytes to the old length, and the XOR below
      // makes the padding random too. Old size 10 with 4 new bytes means 6 zeros to be scrambled;
      // an empty file stays empty.
      next.resize(old->size(), '\0');
      for (auto& c : next) c = static_cast<char>(c ^ static_cast<char>(rng()));
      written = write_at(fd, next, 0);
      break;
    case Change::other_size:
      // Draws again on equal sizes, as when an empty file meets empty content, because this change
      // must alter the size.
      do {
        next = content(rng);
      } while (next.size() == old->size());
      written = ::ftruncate(fd, 0) == 0;
      if (written) {
        // Between the truncation and the write a reader can find the file empty, so that state is
        // reported as well.
        ledger_.in_passing(rel, digest(""));
        written = write_at(fd, next, 0);
      }
      break;
  }
  // No links left means the file was deleted or replaced under its name while being written. The
  // new bytes then reached no visible path, so they are reported as overtaken and not as written.
  struct stat info {};
  const bool still_there = ::fstat(fd, &info) == 0 && info.st_nlink > 0;
  ::close(fd);
  if (!written) return;
  if (still_there) {
    ledger_.wrote(Side::local, rel, digest(next), digest(*old));
  } else {
    ledger_.overtaken(Side::local, rel, digest(next));
  }
}

void Editors::local_rename(const std::string& from, const std::string& to) {
  std::error_code error;
  // The target may lie in a folder that does not exist yet, and rename does not create one.
  fs::create_directories((folder_ / to).parent_path(), error);
  if (::rename((folder_ / from).c_str(), (folder_ / to).c_str()) != 0) return;
  // Whatever was at the old name when it moved (a pull may have just replaced it).
  if (const auto moved = read_file(folder_ / to)) ledger_.renamed(Side::local, from, to, digest(*moved));
}

// Moves the file out before reading it, so the digest is that of the content really removed;
// reading first would leave a moment for another writer to replace it. The trash has to be on the
// same filesystem as the folder, or rename fails and nothing is deleted.
void Editors::local_delete(const std::string& rel) {
  const auto away = trash_ / std::to_string(++trashed_);
  if (::rename((folder_ / rel).c_str(), away.c_str()) != 0) return;
  if (const auto gone = read_file(away)) ledger_.deleted(Side::local, rel, digest(*gone));
  ::unlink(away.c_str());
}

void Editors::workspace_create(const std::string& path, std::string bytes) {
  workspace_.update(path, [&](const std::optional<devservice::WorkspaceFiles::File>& now)
                              -> std::optional<devservice::WorkspaceFiles::File> {
    // Handing back the present file leaves a taken name as it is, with nothing reported.
    if (now) return now;
    // The digest has to be taken before `bytes` is moved into the file below.
    ledger_.wrote(Side::workspace, path, digest(bytes), std::nullopt);
    return devservice::WorkspaceFiles::File{std::move(bytes), now_s()};
  });
}

void Editors::workspace_change(const std::string& path, Change change, Rng& rng) {
  workspace_.update(path, [&](const std::optional<devservice::WorkspaceFiles::File>& now)
                              -> std::optional<devservice::WorkspaceFiles::File> {
    // A file that has gone stays gone; an edit must not bring it back.
    if (!now) return now;
    std::string next;
    switch (change) {
      case Change::append:
        next = now->bytes + content(rng);
        break;
      case Change::same_size:
        next = content(rng);
        next.resize(now->bytes.size(), '\0');
        for (auto& c : next) c = static_cast<char>(c ^ static_cast<char>(rng()));
        break;
      case Change::other_size:
        do {
          next = content(rng);
        } while (next.size() == now->bytes.size());
        break;
    }
    ledger_.wrote(Side::workspace, path, digest(next), digest(now->bytes));
    return devservice::WorkspaceFiles::File{std::move(next), now_s()};
  });
}

// Done in two updates, so for a moment the content is under neither name. The first takes the file
// out and keeps it in `moved`; if there was none, the rename ends without a report.
void Editors::workspace_rename(const std::string& from, const std::string& to) {
  std::optional<devservice::WorkspaceFiles::File> moved;
  workspace_.update(from, [&](const std::optional<devservice::WorkspaceFiles::File>& now) {
    moved = now;
    return std::optional<devservice::WorkspaceFiles::File>();
  });
  if (!moved) return;
  // Reported before the content appears under the new name, and while `moved` still holds its
  // bytes.
  ledger_.renamed(Side::workspace, from, to, digest(moved->bytes));
  workspace_.update(to, [&](const std::optional<devservice::WorkspaceFiles::File>&) {
    return std::optional(devservice::WorkspaceFiles::File{std::move(moved->bytes), now_s()});
  });
}

void Editors::workspace_delete(const std::string& path) {
  workspace_.update(path, [&](const std::optional<devservice::WorkspaceFiles::File>& now) {
    // The digest comes from the file as the update finds it, not from the earlier listing; a file
    // already gone is not reported as deleted.
    if (now) ledger_.deleted(Side::workspace, path, digest(now->bytes));
    return std::optional<devservice::WorkspaceFiles::File>();
  });
}

}  // namespace churn
