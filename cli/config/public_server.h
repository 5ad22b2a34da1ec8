// The public chat-room service this build talks to by default.
#pragma once

#include <string>

namespace tool::config {

// The default of the server and domain flags and the agent shell's update server when
// the login names no gateway. KESTRELON_DEV_SERVICE (a loopback origin) maps it onto the
// local stand-in.
std::string public_chatroom_url();

}  // namespace tool::config
