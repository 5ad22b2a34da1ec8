// Names the agent the detached test program plays the daemon for (see
// test_daemon_support.cpp).
#pragma once

namespace tool::testing {

inline constexpr const char* kTestDaemonAgentVariable = "KESTRELON_TEST_DAEMON_AGENT";

}  // namespace tool::testing
