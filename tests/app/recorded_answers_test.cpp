// Records what the real commands answer where the page decides by a text of the answer
// (a plan change's action, a subscription's status, a refused referral code's status, a
// tool server's state) or by the form of a record (the tool-server list, which leaves empty
// lists out), against the stand-in's working routes where it has them. The
// page's tests are fed these records (frontend/src/test/answers), so neither half can
// change such a text alone.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/agent_config/agent_config_fixture.h"
#include "app/commands/command_harness.h"
#include "app/deeplink/dispatch.h"
#include "app/mcp/socket_peer.h"
#include "app/settings/scratch.h"
#include "base/http.h"
#include "base/sha256.h"
#include "devservice/subscription_routes.h"
#include "devservice/test_jwt.h"
#include "support/recorded_answers.h"

namespace {

using devservice::Script;
using json = platform::Json;

// The stand-in's origin and the times it makes from its clock, as fixed texts.
json steady(const json& answer, const std::string& origin) {
  json out = test_support::with_replaced(answer, origin, "http://127.0.0.1:4280");
  static const std::regex kTime(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$)");
  const auto walk = [](auto& self, json& value) -> void {
    if (value.is_string() && std::regex_match(value.get<std::string>(), kTime)) value = "2026-03-01T00:00:00Z";
    if (value.is_structured()) {
      for (auto& child : value) self(self, child);
    }
  };
  walk(walk, out);
  return out;
}

class RecordedAnswers : public ::testing::Test {
 protected:
  RecordedAnswers() { devservice::install_subscription_routes(fixture.service()); }

  int press(const std::string& url) {
    auto reply = base::http::exchange({.method = "POST", .url = url, .body = "confirm=1"});
    return reply ? reply->status : 0;
  }
  std::string origin() { return fixture.service().origin(); }

  test_support::AgentConfigFixture fixture;
};

TEST_F(RecordedAnswers, PlanChangesThroughTheStandIn) {
  const json checkout = fixture.answer("subscription_subscribe", {{"plan", "essential"}});
  ASSERT_TRUE(checkout.contains("checkoutUrl")) << checkout;
  ASSERT_EQ(press(checkout["checkoutUrl"]), 200);
  const auto change = [&](const char* plan) {
    return steady(fixture.answer("subscription_change_plan", {{"newPlan", plan}, {"planType", "credit"}}), origin());
  };
  json answers = json::object();
  answers["upgrade"] = change("plus");
  answers["downgrade_scheduled"] = change("essential");
  answers["revert_downgrade"] = change("plus");
  answers["upgrade_requires_card_authentication"] = change("pro");
  answers["subscription_plus_active"] = steady(fixture.answer("subscription_get"), origin());
  test_support::expect_recorded("subscription_change_plan", answers);
}

TEST_F(RecordedAnswers, SubscriptionStatusesAsTheServiceSendsThem) {
  json answers = json::object();
  for (const char* status :
       {"active", "canceled", "past_due", "expired", "trialing", "incomplete", "incomplete_expired", "unpaid"}) {
    const json line = {{"plan", "plus"}, {"plan_type", "credit"}, {"status", status}, {"current_period_end", "2026-03-01T00:00:00Z"}};
    const json reply = {{"subscribed", true}, {"plan", "plus"}, {"status", status}, {"credit_sub", line}, {"machine_sub", nullptr}};
    fixture.service().script("GET", "/subscription/api/subscription", Script::always(test_support::json_reply(200, reply.dump())));
    answers[status] = fixture.answer("subscription_get");
  }
  test_support::expect_recorded("subscription_get_statuses", answers);
}

TEST_F(RecordedAnswers, ReferralBindsThroughTheStandIn) {
  // A second user the stand-in has seen, whose code can be bound.
  const std::string other = devservice::mint_access_token("u2", "ctr_2", std::time(nullptr) + 3600);
  ASSERT_TRUE(base::http::exchange({.url = origin() + "/credit/api/referral/status",
                                    .headers = {{"Authorization", "Bearer " + other}}}));
  std::string other_code = "R" + base::sha256::hex_of("u2").substr(0, 7);
  for (char& c : other_code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const auto bind = [&](const std::string& code) { return fixture.answer("referral_bind", {{"code", code}}); };
  json answers = json::object();
  answers["own_code"] = bind(fixture.answer("referral_status")["myReferralCode"]);
  answers["unknown_code"] = bind("ZZZZ9999");
  answers["typed_with_a_hyphen"] = bind("AB-12");
  answers["bound"] = bind(other_code);
  answers["already_bound"] = bind(other_code);
  test_support::expect_recorded("referral_bind", answers);
}

// What the page draws and celebrates by: the balance as the app answers a hostile
// service's 1e308, and the return events of a forged link and of the page's own checkout.
TEST_F(RecordedAnswers, AHugeBalanceAndTheCheckoutReturns) {
  fixture.service().script(
      "GET", "/credit/api/credits",
      Script::always({.status = 200,
                      .headers = {{"Content-Type", "application/json"}},
                      .body = R"({"user_id":"u","container_id":"c","ipv6":"fd00::1","name":"u","credit_balance":1e308,)"
                              R"("daily_balance":null,"total_recharged":1e308,"total_used":0,"pending_credit":0,)"
                              R"("is_active":true,"status":"active","hint":null})"}));
  app::deeplink::listen_for_deep_links(fixture.session().app());
  json answers = json::object();
  answers["huge_balance"] = fixture.answer("credit_balance");

  const std::pair<const char*, const char*> links[] = {
      {"forged_return", "kestrelon://credit-return?status=success&session_id=cs_forged"},
      {"own_return", "kestrelon://credit-return?status=success&session_id=cs_1&checkout=t1"},
      {"own_cancel", "kestrelon://credit-return?status=cancel&checkout=t1"},
  };
  std::size_t heard = 0;
  for (const auto& [name, link] : links) {
    fixture.session().harness().open_urls({link});
    ASSERT_TRUE(fixture.session().wait_for_events("credit:result", ++heard)) << link;
    answers[name] = fixture.session().events("credit:result").back();
  }
  test_support::expect_recorded("credit_records", answers);
}

// The tool's own status answer (recorded by the tool's tests) through the app's command.
TEST(RecordedToolAnswers, ToolServerStatesThroughTheControlSocket) {
  const json tool_answer = test_support::read_recorded("tool_mcp_status");
  ASSERT_TRUE(tool_answer.is_object()) << tool_answer;
  test_support::TempFolder root;
  test_support::ScopedEnv state_root("KRCHATROOM_HOME", root.path().string());
  test_support::CommandHarness h;
  test_support::SocketPeer daemon(root.path() / "cli-shell" / "ctl.sock", tool_answer.dump() + "\n");
  const std::string answer = h.call("mcp_servers_status");
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  test_support::expect_recorded("mcp_servers_status", json::parse(answer.substr(3)));
}

// The tool-server list as the page reads it: a server added with no arguments and no
// environment values has neither list in its record.
TEST(RecordedToolAnswers, ToolServerListWithAndWithoutLists) {
  test_support::TempFolder config;
  test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
  test_support::CommandHarness h;
  ASSERT_EQ(h.call("mcp_servers_add", {{"server", {{"id", "files"}, {"command", "npx"}, {"args", {"-y", "files-server"}},
                                                   {"env", {"API_KEY=s3cret"}}, {"enabled", true}}}}),
            "ok:null");
  ASSERT_EQ(h.call("mcp_servers_add", {{"server", {{"id", "bare"}, {"command", "bare-server"}, {"enabled", true}}}}),
            "ok:null");
  const std::string answer = h.call("mcp_servers_get");
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  test_support::expect_recorded("mcp_servers_get", json::parse(answer.substr(3)));
}

}  // namespace
