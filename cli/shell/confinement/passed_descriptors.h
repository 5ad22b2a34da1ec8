// Descriptors another process passed along with a message (SCM_RIGHTS).
#pragma once

#include <sys/socket.h>

#include <vector>

#include "base/unique_fd.h"

namespace tool::shell {

// Every descriptor `message` (as recvmsg filled it) carries, each owned from now on.
std::vector<base::UniqueFd> passed_descriptors(msghdr& message);

}  // namespace tool::shell
