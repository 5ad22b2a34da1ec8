/*
 * Checks which URLs are accepted for connections, which may be opened in a browser, and which base
 * address a service gets. The last two depend on KESTRELON_DEV_SERVICE in the environment, which
 * the tests set and then remove, so it does not leak from one test into the next.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include "base/service_hosts.h"

#include <cstdlib>

namespace {

struct TransportCase {
  const char* url;
  bool accepted;
};

TEST(UrlTransport, AcceptsEncryptedAnywhereAndPlainOnlyToLoopback) {
  const TransportCase cases[] = {
      {"https://ai.example.com/api", true},
      {"wss://gateway.example.com/ws/cli-shell", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.8.9.10/x", true},
      {"ws://localhost:1/x", true},
      {"http://[::1]:9/x", true},
      {"http://example.com/x", false},
      {"ws://10.0.0.1/x", false},
      {"http://128.0.0.1/x", false},
      {"http://localhost.example.com/x", false},
      // Hosts that only begin like a loopback address, or hide it in the user part.
      {"http://127.0.0.1.example.com/x", false},
      {"http://127.0.0.1%2eexample.com/x", false},
      {"http://127.0.0.1:80@example.com/x", false},
      {"http://0x7f.example.com/x", false},
      {"ftp://127.0.0.1/x", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::url::check_transport(c.url).has_value(), c.accepted) << c.url;
  }
}

TEST(UrlBrowser, PlainHttpOpensOnlyOnThisMachineAndOnlyUnderTheStandIn) {
  struct Case {
    const char* url;
    bool with_stand_in, without;
  };
  const Case cases[] = {
      {"https://pay.example.com/session?id=1", true, true},
      {"http://127.0.0.1:4000/account/onramp", true, false},
      {"http://localhost/x", true, false},
      {"http://pay.example.com/x", false, false},
      {"http://127.0.0.1.example.com/x", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"", false, false},
  };
  ::setenv("KESTRELON_DEV_SERVICE", "http://127.0.0.1:4000", 1);
  for (const auto& c : cases) EXPECT_EQ(base::url::check_browser_url(c.url).has_value(), c.with_stand_in) << c.url;
  ::unsetenv("KESTRELON_DEV_SERVICE");
  // The same rows again in the same process, so an answer remembered from the first round would
  // fail here.
  for (const auto& c : cases) EXPECT_EQ(base::url::check_browser_url(c.url).has_value(), c.without) << c.url;
}

TEST(ServiceHosts, DevServiceMapsEveryHostOntoItsPrefixOnlyForLoopback) {
  ::setenv("KESTRELON_DEV_SERVICE", "http://127.0.0.1:4000/", 1);
  // The slash that ends the variable's value must not be doubled before the service's prefix.
  EXPECT_EQ(base::service_base(base::ServiceHost::Ai), "http://127.0.0.1:4000/ai");
  EXPECT_EQ(base::service_base(base::ServiceHost::Chatroom), "http://127.0.0.1:4000/chatroom");

  ::setenv("KESTRELON_DEV_SERVICE", "http://evil.example.com", 1);
  // rfind from position 0 can match only at the start, so this tests for a prefix: a value that is
  // not loopback is ignored and the https address stays.
  EXPECT_EQ(base::service_base(base::ServiceHost::Ai).rfind("https://", 0), 0u);

  ::unsetenv("KESTRELON_DEV_SERVICE");
  EXPECT_EQ(base::service_base(base::ServiceHost::Account).rfind("https://", 0), 0u);
}

}  // namespace
