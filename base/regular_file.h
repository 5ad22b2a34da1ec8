// A local file named from outside (a page, a user's list) read as a file and nothing
// else: a folder, device, pipe or socket is refused when it is opened, which never waits
// (a FIFO would hold the opener until some writer came; a device may never end), and
// what is read is held to the size the file had then: one that ends early or has grown
// by its last byte fails, so a file whose size says nothing (a process's /proc entry)
// yields no bytes it did not announce.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace base {

class RegularFile {
 public:
  // Errors are the system's text ("No such file or directory", "Is a directory") or
  // "not a regular file".
  static std::expected<RegularFile, std::string> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  // Up to `capacity` bytes of what is left; 0 only once all `size()` were read.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity);
  // Where the opened file is, every link resolved; none when the system cannot tell.
  std::optional<std::filesystem::path> resolved_path() const;

 private:
  RegularFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
  bool end_checked_ = false;
};

// The whole of an opened regular file that is at most `limit` bytes; a larger one is
// refused before anything is read ("file too large to preview: N bytes, the limit is L").
std::expected<std::string, std::string> read_whole(RegularFile& file, std::uint64_t limit);

}  // namespace base
