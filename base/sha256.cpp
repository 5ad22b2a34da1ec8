/*
 * Feeds bytes through an OpenSSL digest context and spells the result as hex. Hasher keeps the
 * context behind a pointer to State, so the header needs no OpenSSL types; hex_of and hex_of_file
 * each drive a fresh Hasher through update and then finish_hex. Failed digest calls end the
 * process, while file trouble comes back as an error text.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace base::sha256 {
namespace {

// SHA-256 with the default provider cannot fail short of memory exhaustion or a broken
// library; carrying on would hand out a wrong digest, so that is fatal.
void require(int ok) {
  if (ok == 1) return;
  std::fputs("fatal: SHA-256 unavailable\n", stderr);
  std::abort();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Takes the error number by value, so a caller's errno is read before its Fd closes and could
// change it.
std::unexpected<std::string> file_error(const std::filesystem::path& path, std::string_view step,
                                        int error) {
  return std::unexpected(fmt::format("cannot {} {}: {}", step, path.string(),
                                     std::error_code(error, std::generic_category()).message()));
}

}  // namespace

struct Hasher::State {
  struct Free {
    void operator()(EVP_MD_CTX* made) const { EVP_MD_CTX_free(made); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
  void start() {
    if (!context) require(0);
    require(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr));
  }
};

Hasher::Hasher() : state_(std::make_unique<State>()) { state_->start(); }
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  require(EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()));
}

std::string Hasher::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length));
  // Finalizing ends the context's current digest; it must be initialised again before the next
  // update.
  state_->start();
  std::string hex;
  hex.reserve(length * 2);
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: byte 0xA7 gives 'a' and then '7'.
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 0x0F]);
  }
  return hex;
}

std::string hex_of(std::string_view bytes) {
  Hasher hasher;
  hasher.update(bytes);
  return hasher.finish_hex();
}

std::expected<std::string, std::string> hex_of_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return file_error(path, "open", errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return file_error(path, "inspect", errno);
  // Checked on the open descriptor rather than the path, so the file judged is the file read.
  if (!S_ISREG(info.st_mode)) return file_error(path, "hash", S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

  Hasher hasher;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // A signal arrived before any data was read, so repeating the call skips nothing.
      if (errno == EINTR) continue;
      return file_error(path, "read", errno);
    }
    // A read may return less than a full buffer; only the first `got` bytes are new.
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return hasher.finish_hex();
}

}  // namespace base::sha256
