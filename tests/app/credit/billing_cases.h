// What the billing command tests share: a table of requests a command must send, and
// the check that each went out as written with the session's bearer token.
#pragma once

#include <string>
#include <vector>

#include "app/agent_config/agent_config_fixture.h"

namespace test_support {

struct SentRequest {
  const char* command;
  platform::Json args;
  const char* method;
  std::string target;  // path and query, as sent
  std::string body;    // "" for none
  std::string reply = "{}";
};

// Scripts a 200 with the case's reply on its path, calls the command and checks what was sent.
void expect_sent(AgentConfigFixture& fixture, const std::vector<SentRequest>& cases);

}  // namespace test_support
