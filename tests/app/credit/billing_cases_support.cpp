/*
 * Runs each billing case against the scripted service: it sets the reply, calls the command and
 * compares the request that arrived.
 */
#include "app/credit/billing_cases.h"

#include <gtest/gtest.h>

namespace test_support {

void expect_sent(AgentConfigFixture& fixture, const std::vector<SentRequest>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // The service is scripted by path alone, so the query is cut off; a target without one is kept
    // whole.
    const std::string path = c.target.substr(0, c.target.find('?'));
    fixture.service().script(c.method, path, devservice::Script::always(json_reply(200, c.reply)));
    EXPECT_TRUE(fixture.call(c.command, c.args).starts_with("ok:"));
    const auto sent = fixture.requests_to(path);
    // Cases may share a path, so the newest request is the one checked.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, c.method);
    EXPECT_EQ(sent.back().target, c.target);
    EXPECT_EQ(sent.back().body, c.body);
    EXPECT_EQ(header_of(sent.back(), "Content-Type"), c.body.empty() ? "" : "application/json");
    EXPECT_EQ(header_of(sent.back(), "Authorization"), "Bearer " + fixture.token());
  }
}

}  // namespace test_support
