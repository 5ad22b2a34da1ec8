// SHA-256 digests as lower-case hex, of bytes, of a file (read in pieces) or of a
// stream fed piece by piece (a download checked while it arrives).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base::sha256 {

// A moved-from hasher may only be assigned to or destroyed.
class Hasher {
 public:
  Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();

  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 hex digits; the hasher starts over.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string hex_of(std::string_view bytes);

// Errors name the file and the reason (missing, unreadable, a folder).
std::expected<std::string, std::string> hex_of_file(const std::filesystem::path& path);

}  // namespace base::sha256
