// The subscription and referral commands: their requests, their refusals before sending,
// their replies, and the road of a plan through the stand-in, 3-D Secure step included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/agent_config/agent_config_fixture.h"
#include "app/credit/billing_cases.h"
#include "base/http.h"
#include "devservice/subscription_routes.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::json_reply;

// gtest makes a new fixture object for each test, so scripts, recorded requests and the plan built
// up in the last test do not reach another one.
class SubscriptionCommands : public ::testing::Test {
 protected:
  test_support::AgentConfigFixture fixture;
};

// Optional arguments follow one rule: null counts as not given and its key is left out, while an
// empty string is a value and is sent. So a successUrl of "" with a cancelUrl of null adds just
// "successUrl":"" to the body.
TEST_F(SubscriptionCommands, RequestsCarryCamelCaseBodiesAndOnlyTheGivenKeys) {
  // Only a refresh of true changes the target; false, null and a missing key give the same plain
  // GET. A POST without arguments still carries "{}", while the GET rows have no body.
  // Subscription keys go out in the camelCase they came in, but the referral argument code is
  // renamed to referral_code.
  const std::vector<test_support::SentRequest> cases = {
      {"subscription_get", json::object(), "GET", "/subscription/api/subscription", ""},
      {"subscription_get", {{"refresh", nullptr}}, "GET", "/subscription/api/subscription", ""},
      {"subscription_get", {{"refresh", false}}, "GET", "/subscription/api/subscription", ""},
      {"subscription_get", {{"refresh", true}}, "GET", "/subscription/api/subscription?refresh=true", ""},
      {"subscription_subscribe", {{"plan", "plus"}}, "POST", "/subscription/api/subscribe", R"({"plan":"plus"})"},
      {"subscription_subscribe", {{"plan", "x y"}, {"successUrl", ""}, {"cancelUrl", nullptr}}, "POST",
       "/subscription/api/subscribe", R"({"plan":"x y","successUrl":""})"},
      {"subscription_billing_portal", json::object(), "POST", "/subscription/api/billing-portal", "{}"},
      {"subscription_billing_portal", {{"returnUrl", "r"}}, "POST", "/subscription/api/billing-portal",
       R"({"returnUrl":"r"})"},
      {"subscription_change_plan", {{"newPlan", ""}, {"planType", "machine"}}, "POST", "/subscription/api/change-plan",
       R"({"newPlan":"","planType":"machine"})"},
      {"subscription_change_plan", {{"newPlan", "pro"}, {"planType", nullptr}}, "POST", "/subscription/api/change-plan",
       R"({"newPlan":"pro"})"},
      {"subscription_cancel", json::object(), "POST", "/subscription/api/cancel", "{}"},
      {"subscription_cancel", {{"planType", "machine"}}, "POST", "/subscription/api/cancel", R"({"planType":"machine"})"},
      {"subscription_reactivate", {{"planType", "credit"}}, "POST", "/subscription/api/reactivate",
       R"({"planType":"credit"})"},
      {"referral_status", json::object(), "GET", "/credit/api/referral/status", ""},
      {"referral_bind", {{"code", "AB12CD34"}}, "POST", "/credit/api/referral/bind", R"({"referral_code":"AB12CD34"})"},
      // Sent as given: whether a code is one is the service's to say.
      {"referral_bind", {{"code", " ab-12 "}}, "POST", "/credit/api/referral/bind", R"({"referral_code":" ab-12 "})"},
      {"referral_bind", {{"code", ""}}, "POST", "/credit/api/referral/bind", R"({"referral_code":""})"},
      {"referral_bind", {{"code", "ABCDEFGH9"}}, "POST", "/credit/api/referral/bind", R"({"referral_code":"ABCDEFGH9"})"},
      {"referral_invitees", json::object(), "GET", "/credit/api/referral/invitees", ""},
  };
  test_support::expect_sent(fixture, cases);
}

TEST_F(SubscriptionCommands, RefusedArgumentsSendNothing) {
  struct Case {
    const char* command;
    json args;
    // The answer is compared only up to here. Most rows stop after the argument's name; two go on
    // to the command, and one of these to the accepted variants.
    std::string answer_start;
  };
  // The required plan, newPlan and code are refused when missing, and null is no value for code
  // either. planType is matched exactly: "Credit", " credit", "" and "MACHINE" all fail, with no
  // trimming or change of case. Plan names are not checked on this side; the test above sends "x
  // y" as a plan.
  const std::vector<Case> cases = {
      {"subscription_get", {{"refresh", "true"}}, "invalid args `refresh`"},
      {"subscription_subscribe", json::object(), "invalid args `plan`"},
      {"subscription_subscribe", {{"plan", 5}}, "invalid args `plan`"},
      {"subscription_subscribe", {{"plan", "plus"}, {"cancelUrl", 1}}, "invalid args `cancelUrl`"},
      {"subscription_billing_portal", {{"returnUrl", false}}, "invalid args `returnUrl`"},
      {"subscription_change_plan", {{"planType", "machine"}}, "invalid args `newPlan`"},
      {"subscription_change_plan", {{"newPlan", "pro"}, {"planType", "Credit"}},
       "invalid args `planType` for command `subscription_change_plan`: unknown variant, expected `credit` or "
       "`machine`"},
      {"subscription_change_plan", {{"newPlan", "pro"}, {"planType", " credit"}}, "invalid args `planType`"},
      {"subscription_change_plan", {{"newPlan", "pro"}, {"planType", ""}}, "invalid args `planType`"},
      {"subscription_cancel", {{"planType", "MACHINE"}}, "invalid args `planType` for command `subscription_cancel`"},
      {"subscription_reactivate", {{"planType", 5}}, "invalid args `planType`"},
      {"referral_bind", {{"code", nullptr}}, "invalid args `code`"},
      {"referral_bind", json::object(), "invalid args `code`"},
      {"referral_bind", {{"code", 12}}, "invalid args `code`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const std::string answer = fixture.call(c.command, c.args);
    // A refused argument is answered with a plain JSON string, hence the quote after "err:". A
    // reply that cannot be read gives an object instead, as the next test expects.
    EXPECT_TRUE(answer.starts_with("err:\"" + c.answer_start)) << answer;
  }
  EXPECT_TRUE(fixture.service().requests().empty());
}

TEST_F(SubscriptionCommands, RepliesAreReadByTheirTables) {
  struct Case {
    const char* command;
    json args;
    std::string path;
    std::string reply;
    std::string answer;  // "parse" for a parse error
  };
  // Also serves the POST commands that take no arguments here, such as cancel and the billing
  // portal.
  const json get = json::object();
  const json change = {{"newPlan", "pro"}};
  // What a subscription line becomes when the reply gives just daily_credit_limit 10: the rest
  // takes defaults, such as type credit and status expired, and the limit is written 10.0. One
  // array row below swaps the nine characters "plan":"" in this text for "plan":"plus", so the
  // empty plan must stay in it, or find gives npos and replace throws.
  const std::string line_defaults =
      R"({"subscribed":false,"plan":"","planType":"credit","status":"expired","dailyCreditLimit":10.0,"priceUsd":0.0,"currentPeriodStart":"","currentPeriodEnd":"","renewsAt":null,"expiresAt":null,"cancelAtPeriodEnd":false,"canceledAt":null,"cancelAt":null,"endedAt":null,"trialEnd":null,"stripeSubscriptionId":"","pendingPlan":null,"stripePriceId":null,"stripeProductId":null,"latestInvoiceId":null,"stripeCustomerId":null,"syncedAt":null})";
  // The outer record's own plan fields come out as null when absent, not with the defaults of a
  // line. There is no planType among them: the first row's plan_type leaves no trace in the
  // answer.
  const std::string nulls =
      R"("plan":null,"pendingPlan":null,"status":null,"dailyCreditLimit":null,"priceUsd":null,"currentPeriodStart":null,"currentPeriodEnd":null,"renewsAt":null,"expiresAt":null,"canceledAt":null,"stripeSubscriptionId":null,"cancelAtPeriodEnd":null,"cancelAt":null,"endedAt":null,"trialEnd":null,"stripePriceId":null,"stripeProductId":null,"latestInvoiceId":null,"stripeCustomerId":null,"syncedAt":null)";
  // The change-plan answer is split around the action's value. The second part stops after
  // "hostedInvoiceUrl":, so a row supplies the action, then the URL or null and the closing brace.
  const std::string change_start = R"({"ok":false,"subscriptionId":"","newPlan":"","status":"","billingBehavior":"","action":)";
  const std::string change_rest =
      R"(,"pendingPlan":null,"dailyBalanceRefreshed":false,"planEffective":null,"fromPendingPlan":null,"toPlan":null,"frontendAction":null,"invoiceId":null,"paymentIntentId":null,"paymentIntentStatus":null,"hostedInvoiceUrl":)";
  const std::vector<Case> cases = {
      {"subscription_get", get, "/subscription/api/subscription", R"({"plan_type":"x"})",
       R"({"subscribed":false,"creditSub":null,"machineSub":null,)" + nulls + "}"},
      {"subscription_get", get, "/subscription/api/subscription",
       R"({"credit_sub":{"daily_credit_limit":10},"machine_sub":null})",
       R"({"subscribed":false,"creditSub":)" + line_defaults + R"(,"machineSub":null,)" + nulls + "}"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"status":"paused"})", "parse"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"status":"Active"})", "parse"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"credit_sub":{"status":null}})", "parse"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"credit_sub":{"plan":null}})", "parse"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"machine_sub":{"plan_type":"Credit"}})", "parse"},
      {"subscription_get", get, "/subscription/api/subscription", R"({"subscribed":true,"subscribed":true})", "parse"},
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe",
       R"({"checkout_url":"https://pay.example/s","x":1})", R"({"checkoutUrl":"https://pay.example/s"})"},
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe", R"({"checkoutUrl":"https://x"})",
       R"({"checkoutUrl":""})"},
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe", R"({"checkout_url":null})", "parse"},
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe",
       R"({"checkout_url":"http://pay.example/s"})", "parse"},
      {"subscription_billing_portal", get, "/subscription/api/billing-portal", "{}", R"({"url":""})"},
      {"subscription_billing_portal", get, "/subscription/api/billing-portal", R"({"url":"file:///x"})", "parse"},
      {"subscription_change_plan", change, "/subscription/api/change-plan", "{}",
       change_start + R"("upgrade")" + change_rest + "null}"},
      // Both spellings of the card-authentication upgrade reach the page as the one it looks for.
      {"subscription_change_plan", change, "/subscription/api/change-plan",
       R"({"action":"upgrade_requires3ds","hosted_invoice_url":"https://pay.example/in_1"})",
       change_start + R"("upgrade_requires_3ds")" + change_rest + R"("https://pay.example/in_1"})"},
      {"subscription_change_plan", change, "/subscription/api/change-plan", R"({"action":"upgrade_requires_3ds"})",
       change_start + R"("upgrade_requires_3ds")" + change_rest + "null}"},
      {"subscription_change_plan", change, "/subscription/api/change-plan", R"({"action":"Upgrade"})", "parse"},
      {"subscription_change_plan", change, "/subscription/api/change-plan", R"({"action":3})", "parse"},
      {"subscription_change_plan", change, "/subscription/api/change-plan", R"({"new_plan":null})", "parse"},
      {"subscription_change_plan", change, "/subscription/api/change-plan",
       R"({"action":"upgrade_requires_3ds","hosted_invoice_url":"http://pay.example/in_1"})", "parse"},
      {"subscription_cancel", get, "/subscription/api/cancel", "{}",
       R"({"ok":false,"planType":"credit","subscriptionId":null,"cancelAtPeriodEnd":null})"},
      {"subscription_reactivate", get, "/subscription/api/reactivate", R"({"cancel_at_period_end":true,"plan_type":"machine"})",
       R"({"ok":false,"planType":"machine","subscriptionId":null,"cancelAtPeriodEnd":true})"},
      {"subscription_cancel", get, "/subscription/api/cancel", R"({"plan_type":null})", "parse"},
      {"subscription_cancel", get, "/subscription/api/cancel", R"({"ok":null})", "parse"},
      {"referral_status", get, "/credit/api/referral/status", R"({"my_referral_code":null})",
       R"({"userId":"","myReferralCode":null,"invitedBy":null,"hasBoundInviter":false,"canBind":false})"},
      {"referral_status", get, "/credit/api/referral/status", R"({"user_id":null})", "parse"},
      {"referral_bind", {{"code", "AB12"}}, "/credit/api/referral/bind", R"({"ok":true})",
       R"({"ok":true,"userId":"","invitedBy":"","invitedByCode":""})"},
      {"referral_bind", {{"code", "AB12"}}, "/credit/api/referral/bind", R"({"invited_by":null})", "parse"},
      {"referral_invitees", get, "/credit/api/referral/invitees", R"({"invitees":[{"bonus_to_inviter":5}]})",
       R"({"inviterUid":"","invitees":[{"inviteeId":"","inviteeName":null,"joinedAt":null,"bonusToInviter":5.0,"bonusToInvitee":0.0}],"inviteeCount":0,"bonusFromInvitees":0.0,"bonusFromMyRecharge":0.0,"totalBonusEarned":0.0})"},
      {"referral_invitees", get, "/credit/api/referral/invitees", R"({"invitee_count":3.0})", "parse"},
      {"referral_invitees", get, "/credit/api/referral/invitees", "", "parse"},
      // A subscription or referral reply given as an array holds its values in field order.
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe", R"(["https://pay.example/s"])",
       R"({"checkoutUrl":"https://pay.example/s"})"},
      {"subscription_subscribe", {{"plan", "plus"}}, "/subscription/api/subscribe", R"(["https://pay.example/s",1])",
       "parse"},
      {"subscription_billing_portal", get, "/subscription/api/billing-portal", "[]", R"({"url":""})"},
      {"subscription_get", get, "/subscription/api/subscription", R"([true,[false,"plus","credit","expired",10]])",
       R"({"subscribed":true,"creditSub":)" + std::string(line_defaults).replace(line_defaults.find(R"("plan":"")"), 9, R"("plan":"plus")") +
           R"(,"machineSub":null,)" + nulls + "}"},
      {"subscription_cancel", get, "/subscription/api/cancel", R"([true,"machine"])",
       R"({"ok":true,"planType":"machine","subscriptionId":null,"cancelAtPeriodEnd":null})"},
      {"referral_status", get, "/credit/api/referral/status", R"(["u1","AB12"])",
       R"({"userId":"u1","myReferralCode":"AB12","invitedBy":null,"hasBoundInviter":false,"canBind":false})"},
      {"referral_bind", {{"code", "AB12"}}, "/credit/api/referral/bind", R"([true,"u","b","c","x"])", "parse"},
      {"referral_invitees", get, "/credit/api/referral/invitees", R"(["i",[["a","n"]],1])",
       R"({"inviterUid":"i","invitees":[{"inviteeId":"a","inviteeName":"n","joinedAt":null,"bonusToInviter":0.0,"bonusToInvitee":0.0}],"inviteeCount":1,"bonusFromInvitees":0.0,"bonusFromMyRecharge":0.0,"totalBonusEarned":0.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.reply);
    // The method follows from the command, three of which read. Another reading command has to be
    // added here, or its reply is scripted for POST and its GET does not meet it.
    const bool posts = std::string_view(c.command) != "subscription_get" && std::string_view(c.command) != "referral_status" &&
                       std::string_view(c.command) != "referral_invitees";
    // The status is 200 throughout, so a failure in this table comes from reading the body.
    fixture.service().script(posts ? "POST" : "GET", c.path, Script::always(json_reply(200, c.reply)));
    const std::string answer = fixture.call(c.command, c.args);
    if (c.answer == "parse") {
      EXPECT_TRUE(answer.starts_with(R"(err:{"kind":"parse")")) << answer;
    } else {
      // Compared as text, so the order of the keys, the written-out nulls and number forms such as
      // 10.0 all count.
      EXPECT_EQ(answer, "ok:" + c.answer);
    }
  }
}

// Each step starts from the state the last one left: no plan, plus, a pending downgrade, its
// revert, pro, then cancelled and reactivated. The steps cannot be reordered or run alone.
TEST_F(SubscriptionCommands, APlanThroughTheStandInWithItsCardAuthenticationStep) {
  devservice::install_subscription_routes(fixture.service());
  // Confirms a payment page by posting to its URL, outside the commands. A failed exchange gives
  // 0, which matches neither status expected below.
  const auto confirm = [](const std::string& url) {
    auto reply = base::http::exchange({.method = "POST", .url = url, .body = "confirm=1"});
    return reply ? reply->status : 0;
  };
  // Asks again on each use, so a check sees the state after the step just before it.
  const auto credit_line = [&] { return fixture.answer("subscription_get")["creditSub"]; };

  const json checkout = fixture.answer("subscription_subscribe", {{"plan", "plus"}, {"successUrl", "kestrelon://subscribed"}});
  ASSERT_TRUE(checkout.contains("checkoutUrl")) << checkout;
  // Asking for a checkout creates no subscription yet; the line appears once the page has been
  // confirmed. That page answers with a 303 redirect, the invoice page further down with a plain
  // 200.
  EXPECT_EQ(credit_line(), json(nullptr));
  EXPECT_EQ(confirm(checkout["checkoutUrl"]), 303);
  EXPECT_EQ(credit_line()["plan"], "plus");

  const auto change = [&](const char* plan) {
    return fixture.answer("subscription_change_plan", {{"newPlan", plan}, {"planType", "credit"}});
  };
  // Going from plus to essential is only scheduled, and the new plan waits in pendingPlan. Asking
  // for plus, the plan still held, then clears it instead of starting another change.
  EXPECT_EQ(change("essential")["action"], "downgrade_scheduled");
  EXPECT_EQ(credit_line()["pendingPlan"], "essential");
  EXPECT_EQ(change("plus")["action"], "revert_downgrade");
  EXPECT_EQ(credit_line()["pendingPlan"], json(nullptr));

  const json upgrade = change("pro");
  // ASSERT, because the steps below need the invoice URL that comes with this action.
  ASSERT_EQ(upgrade["action"], "upgrade_requires_3ds") << upgrade;
  EXPECT_EQ(credit_line()["plan"], "plus");  // not before the charge is confirmed
  EXPECT_EQ(confirm(upgrade["hostedInvoiceUrl"]), 200);
  EXPECT_EQ(credit_line()["plan"], "pro");

  // Cancelling leaves the line in place, flagged to end with its period, so there is no renewal
  // date any more. Reactivating takes the flag back.
  EXPECT_EQ(fixture.answer("subscription_cancel", {{"planType", "credit"}})["cancelAtPeriodEnd"], true);
  EXPECT_EQ(credit_line()["renewsAt"], json(nullptr));
  EXPECT_EQ(fixture.answer("subscription_reactivate", {{"planType", "credit"}})["cancelAtPeriodEnd"], false);
  // No machine plan was subscribed to, so the service answers 404, and its status reaches the
  // caller inside the error.
  EXPECT_EQ(fixture.answer("subscription_cancel", {{"planType", "machine"}})["error"]["status"], 404);
  EXPECT_TRUE(fixture.answer("subscription_billing_portal")["url"].get<std::string>().ends_with("/subscription/portal"));

  const json referral = fixture.answer("referral_status");
  EXPECT_EQ(referral["canBind"], true);
  // The account's code is read from the status reply rather than written here. Binding it gives
  // 400 and an unknown code 404, so both were well-formed arguments that the service itself turned
  // down.
  const json own = fixture.answer("referral_bind", {{"code", referral["myReferralCode"]}});
  EXPECT_EQ(own["error"]["status"], 400);
  EXPECT_NE(own["error"]["detail"].get<std::string>().find("own"), std::string::npos);
  EXPECT_EQ(fixture.answer("referral_bind", {{"code", "ZZZZ9999"}})["error"]["status"], 404);
  EXPECT_EQ(fixture.answer("referral_invitees")["inviteeCount"], 0);
}

}  // namespace
