// A local file as an upload reads it: a regular file only (a folder, device or pipe has
// no size to send), opened without waiting, read piece by piece, and held to the size it
// had when opened: one that ends early or has grown by its last piece fails.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace app::workspace {

class UploadSource {
 public:
  // Errors are the system's text ("No such file or directory", "Is a directory") or
  // "not a regular file".
  static std::expected<UploadSource, std::string> open(const std::string& path);

  std::uint64_t size() const { return size_; }
  // Up to `capacity` bytes of what is left to send; 0 only once all `size()` were read.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity);

 private:
  UploadSource(base::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  bool grew() const;

  base::UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

}  // namespace app::workspace
