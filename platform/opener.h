// Hands URLs and files to the system. It never acts on its own: links clicked in a page
// are not opened for it; a page asks through a command.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Safe from any thread.
class Opener {
 public:
  virtual ~Opener() = default;
  // An absolute URL with a scheme; "file:" URLs are refused (open_path is for files).
  virtual std::expected<void, Error> open_url(std::string_view url) = 0;
  // Opens an existing file or folder with its default application.
  virtual std::expected<void, Error> open_path(const std::filesystem::path& path) = 0;
  // Shows an existing file or folder in the file manager without opening it.
  virtual std::expected<void, Error> reveal(const std::filesystem::path& path) = 0;
};

}  // namespace platform
