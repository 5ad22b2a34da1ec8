// Whole-file replacement that never leaves a reader with a half-written file:
// the bytes go to a temp file beside the target, reach the disk, then take its name.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

struct AtomicWriteError {
  std::error_code code;
  std::string message;  // names the failed step and the path
};

struct AtomicWriteOptions {
  // When set, missing parent folders are created with exactly this mode (0700 for
  // folders holding secrets); otherwise a missing parent is an error.
  std::optional<mode_t> create_parents_mode;
};

// Replaces `path` with `bytes`. The file has exactly `mode` (the umask neither widens
// nor narrows it) from the moment it exists, so a secret is never readable by others,
// even briefly. On failure the previous file is untouched and no temp file remains.
std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, mode_t mode,
                                                        const AtomicWriteOptions& options = {});

// The same replacement for content that arrives in pieces (a download): each piece goes
// to the temp file as it comes, commit() gives the file its name, and a writer dropped
// before that leaves nothing behind.
class AtomicFileWriter {
 public:
  static std::expected<AtomicFileWriter, AtomicWriteError> begin(const std::filesystem::path& path, mode_t mode,
                                                                 const AtomicWriteOptions& options = {});
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  std::expected<void, AtomicWriteError> write(std::string_view bytes);
  // Syncs, closes and renames; the writer is spent afterwards, whatever the outcome.
  std::expected<void, AtomicWriteError> commit();

 private:
  AtomicFileWriter(std::filesystem::path path, std::filesystem::path temp, int fd)
      : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path path_;
  std::filesystem::path temp_;  // empty once committed or discarded
  int fd_ = -1;
};

}  // namespace base
