// Writes into a synced folder that cannot leave it: every step below the folder's root
// opens one name relative to the folder already opened and never follows a symbolic
// link, so a link inside the folder (or one swapped in) cannot carry a pull elsewhere.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace app::sync {

// A regular file's state as a pass compares it: size and modification time.
struct LocalState {
  std::int64_t size = 0;
  std::int64_t mtime_s = 0;   // whole seconds since 1970; 0 before it
  std::int64_t mtime_ns = 0;  // the sub-second part

  bool operator==(const LocalState&) const = default;
};

LocalState local_state_of(const struct stat& info);

// An opened folder below the root, with the text path the tool is given for it.
struct OpenedFolder {
  base::UniqueFd fd;
  std::filesystem::path path;
};

// What is at one name of an opened folder.
struct Entry {
  enum class Kind { missing, file, other };
  Kind kind = Kind::missing;
  LocalState state;  // for a file
  // For a file: its permission bits, without set-user-ID, set-group-ID and sticky, which
  // are never carried onto other bytes.
  mode_t mode = 0;
};

// The permission bits a file made now gets from the user's umask.
mode_t new_file_mode();

class FolderAccess {
 public:
  // The root itself may be reached through a link (the user picked it so).
  static std::expected<FolderAccess, std::string> open(const std::filesystem::path& root);

  // The folder holding the last of `names`, each folder before it opened without
  // following links; missing ones are made when `create` is set, else the answer is none.
  // A link or a file in the way is refused with a reason.
  std::expected<std::optional<OpenedFolder>, std::string> parent_of(const std::vector<std::string>& names,
                                                                   bool create) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  FolderAccess(base::UniqueFd fd, std::filesystem::path root) : fd_(std::move(fd)), root_(std::move(root)) {}

  base::UniqueFd fd_;
  std::filesystem::path root_;
};

// The entry `name` of `folder`, links not followed (a link is `other`).
std::expected<Entry, std::string> entry_at(const OpenedFolder& folder, const std::string& name);

// The names in `folder`, in no order.
std::expected<std::vector<std::string>, std::string> names_in(const OpenedFolder& folder);

// A file `name` of an opened folder.
struct FileAt {
  const OpenedFolder& folder;
  std::string name;
};

// Moves `from` to `to`. Without `replace` an existing `to` is kept and the move fails
// with EEXIST. The error is the system's errno.
std::expected<void, int> move_file(const FileAt& from, const FileAt& to, bool replace);

// Sets the permission bits of the regular file (a link is refused).
std::expected<void, std::string> set_mode(const FileAt& file, mode_t mode);

// Whether the regular files `a` and `b` hold the same bytes.
std::expected<bool, std::string> same_content(const FileAt& a, const FileAt& b);

// The SHA-256 of the regular file's bytes, as hex.
std::expected<std::string, std::string> digest_of(const FileAt& file);

// A new folder `name` in `parent` that only this user can enter, so that what is
// written into it stays private whatever mode it is given.
std::expected<OpenedFolder, std::string> make_private_folder(const OpenedFolder& parent, const std::string& name);

// Removes the folder `name` of the folder open as `parent_fd` with the files directly
// in it; one holding anything else stays. A missing one is no error.
void remove_private_folder(int parent_fd, const std::string& name);

}  // namespace app::sync
