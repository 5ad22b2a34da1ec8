// Descriptors passed from one process to another along with a message (SCM_RIGHTS).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace tool::shell {

// The most descriptors one message passes here.
inline constexpr std::size_t kMostPassedDescriptors = 64;

// Sends `bytes` with `fds` (at most kMostPassedDescriptors) in one message; false with
// errno set when it did not go whole.
bool send_with_descriptors(int socket, std::string_view bytes, std::span<const int> fds);

// Every descriptor `message` (as recvmsg filled it) carries, each owned from now on.
std::vector<base::UniqueFd> passed_descriptors(msghdr& message);

}  // namespace tool::shell
