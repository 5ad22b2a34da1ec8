/*
 * Passes on the Chatroom base address supplied by base::service_base.
 */
#include "cli/config/public_server.h"

#include "base/service_hosts.h"

namespace tool::config {

std::string public_chatroom_url() { return base::service_base(base::ServiceHost::Chatroom); }

}  // namespace tool::config
