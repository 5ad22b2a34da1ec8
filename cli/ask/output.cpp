#include "cli/ask/output.h"

#include <cerrno>
#include <cstring>

namespace tool::ask {

std::expected<void, std::string> FileOutput::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return {};
  return std::unexpected(std::string("write: ") + (errno != 0 ? std::strerror(errno) : "short write"));
}

void FileOutput::flush() { (void)std::fflush(file_); }

}  // namespace tool::ask
