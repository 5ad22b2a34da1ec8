#include "cli/shell/confinement/seccomp_filter.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tool::shell {

namespace {

struct ContextRelease {
  void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};
using Context = std::unique_ptr<void, ContextRelease>;

std::string failure(std::string_view step, int error) {
  return fmt::format("cannot build the command filter ({}): {}", step, std::strerror(error < 0 ? -error : error));
}

// Newer than the tables of the libseccomp this is built with; these numbers are the
// same on every architecture.
constexpr int kFchmodat2 = 452;
constexpr int kSetxattrat = 463;

// The kernel reads an int argument from the register's lower half only.
constexpr scmp_datum_t kInt = 0xFFFFFFFFu;
// The kernel takes a socket's type from these bits; the others may only be the flags
// SOCK_CLOEXEC and SOCK_NONBLOCK.
constexpr scmp_datum_t kSocketType = 0xF;

// Whole 64-bit comparisons (libseccomp's SCMP_CMP64, spelt as C++ aggregates).
scmp_arg_cmp bits_equal(unsigned argument, scmp_datum_t mask, scmp_datum_t value) {
  return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, mask, value};
}

scmp_arg_cmp not_zero(unsigned argument) { return scmp_arg_cmp{argument, SCMP_CMP_NE, 0, 0}; }

// Rules added one after another; the first that cannot be added is the filter's error.
class Rules {
 public:
  explicit Rules(scmp_filter_ctx context) : context_(context) {}

  // `call` fails with `error` when every comparison holds.
  void refuse(int call, int error, std::string_view what, std::initializer_list<scmp_arg_cmp> when = {}) {
    if (error_) return;
    const int rc = seccomp_rule_add_array(context_, SCMP_ACT_ERRNO(static_cast<std::uint16_t>(error)), call,
                                          static_cast<unsigned>(when.size()), when.begin());
    if (rc != 0) error_ = failure(what, rc);
  }

  std::expected<void, std::string> result() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  scmp_filter_ctx context_;
  std::optional<std::string> error_;
};

void refuse_addressing_unix_sockets(Rules& rules) {
  const auto unix_family = bits_equal(0, kInt, AF_UNIX);
  rules.refuse(SCMP_SYS(socket), EACCES, "socket", {unix_family});
  for (scmp_datum_t type = 0; type <= kSocketType; ++type) {
    if (type == SOCK_STREAM || type == SOCK_SEQPACKET) continue;
    rules.refuse(SCMP_SYS(socketpair), EACCES, "socketpair", {unix_family, bits_equal(1, kSocketType, type)});
  }
}

void refuse_privileged_modes(Rules& rules) {
  struct ModeCall {
    int call;
    unsigned mode_argument;
  };
  // mkdir is not among them: the kernel drops both bits from the mode it is given.
  const ModeCall calls[] = {{SCMP_SYS(chmod), 1}, {SCMP_SYS(fchmod), 1}, {SCMP_SYS(fchmodat), 2},
                            {kFchmodat2, 2},      {SCMP_SYS(open), 2},   {SCMP_SYS(openat), 3},
                            {SCMP_SYS(creat), 1}, {SCMP_SYS(mknod), 1},  {SCMP_SYS(mknodat), 2}};
  for (const auto& [call, argument] : calls) {
    for (const scmp_datum_t bit : {S_ISUID, S_ISGID}) {
      rules.refuse(call, EPERM, "modes", {bits_equal(argument, bit, bit)});
    }
  }
  rules.refuse(SCMP_SYS(openat2), ENOSYS, "openat2");
  for (const int call : {SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), kSetxattrat}) {
    rules.refuse(call, EOPNOTSUPP, "extended attributes");
  }
}

}  // namespace

std::expected<base::UniqueFd, std::string> command_filter() {
  Context context(seccomp_init(SCMP_ACT_ALLOW));
  if (!context) return std::unexpected(failure("init", ENOMEM));
  Rules rules(context.get());
  refuse_addressing_unix_sockets(rules);
  // Refused as a kernel without them would: programs then take their other way.
  for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    rules.refuse(call, ENOSYS, "io_uring");
  }
  for (const int call : {SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(keyctl)}) {
    rules.refuse(call, ENOSYS, "keys");
  }
  refuse_privileged_modes(rules);
  // Setting another process's resource limits (prlimit with a pid and new limits): the
  // launcher's, which every later command inherits, could be lowered until it cannot
  // even take a command's descriptors.
  rules.refuse(SCMP_SYS(prlimit64), EPERM, "prlimit",
               {not_zero(0), not_zero(2)});
  if (auto made = rules.result(); !made) return std::unexpected(made.error());

  base::UniqueFd file(::memfd_create("command-filter", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return std::unexpected(failure("memfd", errno));
  if (const int rc = seccomp_export_bpf(context.get(), file.get()); rc != 0) return std::unexpected(failure("export", rc));
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      ::lseek(file.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(failure("seal", errno));
  }
  return file;
}

}  // namespace tool::shell
