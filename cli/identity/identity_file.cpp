/*
 * Loads, saves and removes the login bundle at a given path, turning each failure into a kind plus
 * a message. Loading is a bounded read, then a JSON parse, then the same validation that saving
 * runs before it writes, so neither side lets through a bundle that `validate` refuses. Nothing is
 * kept between calls.
 */
#include "cli/identity/identity_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"

namespace tool::identity {

namespace {

using Kind = IdentityFileError::Kind;

// A bundle is a few hundred bytes; anything far larger is not one, and is not read whole.
constexpr std::size_t kMaxIdentityBytes = 1 << 20;

std::unexpected<IdentityFileError> fail(Kind kind, std::string message) {
  return std::unexpected(IdentityFileError{kind, std::move(message)});
}

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Owns one descriptor, so every return in read_small_file closes it. A negative number marks a
// failed open and is not closed; copying is deleted because two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<std::string, IdentityFileError> read_small_file(const std::filesystem::path& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // Copied at once, since building the message can overwrite errno.
    const int error = errno;
    return fail(error == ENOENT ? Kind::not_found : Kind::unreadable,
                fmt::format("open {}: {}", path.native(), system_text(error)));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(Kind::unreadable, fmt::format("read {}: {}", path.native(), system_text(errno)));
    if (got == 0) return bytes;
    // Checked before appending, so `bytes` never passes the limit: with 1,048,000 bytes held, 576
    // more are accepted and 577 are refused.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxIdentityBytes) {
      return fail(Kind::corrupt, fmt::format("parse {}: larger than {} bytes", path.native(), kMaxIdentityBytes));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<void, IdentityFileError> save_identity(const Bundle& bundle, const std::filesystem::path& path) {
  if (auto valid = validate(bundle); !valid) return fail(Kind::not_saved, valid.error().message);
  auto written = base::write_file_atomic(path, identity_json(bundle), 0600, {.create_parents_mode = 0700});
  if (!written) return fail(Kind::not_saved, written.error().message);
  return {};
}

std::expected<Bundle, IdentityFileError> load_identity(const std::filesystem::path& path) {
  auto bytes = read_small_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto bundle = base::json::read_text<Bundle>(*bytes);
  if (!bundle) return fail(Kind::corrupt, fmt::format("parse {}: {}", path.native(), bundle.error().message()));
  if (auto valid = validate(*bundle); !valid) {
    return fail(Kind::invalid, fmt::format("invalid identity at {}: {}", path.native(), valid.error().message));
  }
  return std::move(*bundle);
}

std::expected<void, IdentityFileError> clear_identity(const std::filesystem::path& path) {
  // errno is looked at only after unlink has failed, so a stale value cannot matter.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(Kind::not_removed, fmt::format("remove {}: {}", path.native(), system_text(errno)));
}

}  // namespace tool::identity
