/*
 * Packs descriptors into one control message beside the bytes, and on the receiving side turns
 * them into owned handles. The sender's own descriptors stay open and stay its own to close.
 */
#include "cli/shell/confinement/passed_descriptors.h"

#include <cerrno>
#include <cstring>

namespace tool::shell {

bool send_with_descriptors(int socket, std::string_view bytes, std::span<const int> fds) {
  if (fds.empty() || fds.size() > kMostPassedDescriptors) {
    errno = EINVAL;
    return false;
  }
  iovec data{const_cast<char*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(kMostPassedDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  // Only the room these descriptors take, not the whole buffer: the zeroed rest would be read as a
  // further, malformed header.
  message.msg_controllen = CMSG_SPACE(fds.size_bytes());
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(fds.size_bytes());
  std::memcpy(CMSG_DATA(header), fds.data(), fds.size_bytes());
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    // A short send leaves errno unset, so one is given here to keep the promise to the caller.
    if (sent >= 0) errno = EMSGSIZE;
    return false;
  }
}

std::vector<base::UniqueFd> passed_descriptors(msghdr& message) {
  std::vector<base::UniqueFd> fds;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The header's own length is taken off first: with two 4-byte descriptors 8 bytes remain, so
    // the count is 2.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      fds.emplace_back(fd);
    }
  }
  return fds;
}

}  // namespace tool::shell
