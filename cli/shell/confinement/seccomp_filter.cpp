#include "cli/shell/confinement/seccomp_filter.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

// The socket type without the flags that may be or'ed into it.
constexpr scmp_datum_t kTypeMask = ~static_cast<scmp_datum_t>(SOCK_CLOEXEC | SOCK_NONBLOCK) & 0xFFFFFFFFu;

}  // namespace

std::expected<base::UniqueFd, std::string> command_filter() {
  Context context(seccomp_init(SCMP_ACT_ALLOW));
  if (!context) return std::unexpected(failure("init", ENOMEM));
  const auto refuse = SCMP_ACT_ERRNO(EACCES);
  if (const int rc = seccomp_rule_add(context.get(), refuse, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, AF_UNIX));
      rc != 0) {
    return std::unexpected(failure("socket", rc));
  }
  if (const int rc = seccomp_rule_add(context.get(), refuse, SCMP_SYS(socketpair), 2, SCMP_A0(SCMP_CMP_EQ, AF_UNIX),
                                      SCMP_A1(SCMP_CMP_MASKED_EQ, kTypeMask, SOCK_DGRAM));
      rc != 0) {
    return std::unexpected(failure("socketpair", rc));
  }
  for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    if (const int rc = seccomp_rule_add(context.get(), SCMP_ACT_ERRNO(ENOSYS), call, 0); rc != 0) {
      return std::unexpected(failure("io_uring", rc));
    }
  }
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
