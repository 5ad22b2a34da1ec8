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
};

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

// Moves `from` to `to` within `folder`. Without `replace` an existing `to` is kept and
// the move fails with EEXIST. The error is the system's errno.
std::expected<void, int> move_within(const OpenedFolder& folder, const std::string& from, const std::string& to,
                                     bool replace);

// Whether the regular files `a` and `b` of `folder` hold the same bytes.
std::expected<bool, std::string> same_content(const OpenedFolder& folder, const std::string& a, const std::string& b);

// Removes the file `name` of `folder`; a missing one is no error.
void remove_file(const OpenedFolder& folder, const std::string& name);

}  // namespace app::sync
