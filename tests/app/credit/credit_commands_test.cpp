// The credit account and top-up commands against a scripted stand-in: what they send,
// how replies are read and answered, and how every failure reaches the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/agent_config/agent_config_fixture.h"
#include "app/credit/billing_cases.h"
#include "app/log_capture.h"

namespace {

using devservice::Reply;
using devservice::Script;
using json = platform::Json;
using test_support::json_reply;

// The commands that POST; the others GET.
const char* method_of(std::string_view command) {
  // Commands named here are scripted as POST and all others as GET, so a new posting command has
  // to be added to this list. Without that its reply would be registered under the wrong method.
  // The comparison is by content through string_view, and the returned literals live for the whole
  // run.
  for (const std::string_view posts : {"credit_stripe_create_session", "credit_redeem_gift_card", "credit_migration_claim",
                                       "credit_kyc_setup_intent", "credit_kyc_verify", "credit_points_exchange"}) {
    if (command == posts) return "POST";
  }
  return "GET";
}

// GoogleTest builds a new object of this class for each TEST_F, so scripts and recorded requests
// on `fixture` don't carry over between tests. Within one test the cases of a table share it,
// unless the loop makes its own.
class CreditCommands : public ::testing::Test {
 protected:
  // The fixture is signed in; the credit routes are scripted per case.
  test_support::AgentConfigFixture fixture;

  // Returns the command's answer and puts what it wrote to stderr into `err`, replacing earlier
  // content. GoogleTest allows just one stderr capture at a time, so the capture is opened and
  // closed around the single call and must not be nested inside another.
  std::string call_capturing(const std::string& name, const json& args, std::string& err) {
    testing::internal::CaptureStderr();
    std::string answer = fixture.call(name, args);
    err = testing::internal::GetCapturedStderr();
    return answer;
  }
};

// Sends one command, `credit_tx_status`, through each kind of outcome and checks the whole answer,
// the number of requests and, after a refresh, the token used. A failure comes back as `err:` plus
// a record with a `kind`; a success as `ok:` plus the full record.
TEST_F(CreditCommands, EveryOutcomeReachesThePageAsItsRecord) {
  const std::string path = "/credit/api/tx/cs_1";
  // ORIGIN is a marker for the scripted service's address. Each case starts its own service, so
  // the real address is known only inside the loop, where it is swapped in before comparing.
  const std::string decode = "error decoding response body for url (ORIGIN" + path + ")";
  struct Case {
    const char* name;
    Script script;
    // When true, a refresh is prepared before the call, and the 401 is expected to lead to a
    // second request.
    bool refresh;
    std::string answer;  // exact, or a prefix ending in "…"
    // Requests expected on the status path alone; a refresh call to another path is not counted.
    // It is 2 where a 401 is followed by a retry and 1 elsewhere, which also shows that 5xx,
    // network and parse failures are not retried.
    std::size_t requests;
  };
  // The scripted 401 then 200 answers the first request and its retry in turn; a constant 401
  // shows that there is one retry and then `auth_required`. For amounts, 1e400 lies beyond the
  // largest double (about 1.8e308) and is a parse error, while 1e308 passes. The 30-digit balance
  // is rounded to the nearest double and comes out as 1.2345678901234568e+29.
  const std::vector<Case> cases = {
      {"network failure", Script::always({.drop_before_status = true}), false, R"(err:{"kind":"network","detail":…)", 1},
      {"401 then a refresh", Script{{json_reply(401, ""), json_reply(200, R"({"credited":true})")}}, true,
       R"(ok:{"status":null,"credited":true,"pending":false,…)", 2},
      {"401 after the refresh", Script::always(json_reply(401, "")), true, R"(err:{"kind":"auth_required"})", 2},
      {"5xx", Script::always(json_reply(502, "upstream down")), false,
       R"(err:{"kind":"server","status":502,"detail":"upstream down"})", 1},
      {"599", Script::always(json_reply(599, "?")), false, R"(err:{"kind":"server","status":599,"detail":"?"})", 1},
      {"body cut off", Script::always({.status = 200, .body = std::string(4096, '{'), .drop_after_status = true}), false,
       R"(err:{"kind":"parse","detail":"read body: …)", 1},
      {"malformed JSON", Script::always(json_reply(200, R"({"status":)")), false,
       R"(err:{"kind":"parse","detail":")" + decode + R"("})", 1},
      {"a flag of the wrong type", Script::always(json_reply(200, R"({"credited":"yes"})")), false,
       R"(err:{"kind":"parse","detail":")" + decode + R"("})", 1},
      {"an amount as text", Script::always(json_reply(200, R"({"amount":"10"})")), false,
       R"(err:{"kind":"parse","detail":")" + decode + R"("})", 1},
      {"null for a flag", Script::always(json_reply(200, R"({"pending":null})")), false,
       R"(err:{"kind":"parse","detail":")" + decode + R"("})", 1},
      {"an amount past any double", Script::always(json_reply(200, R"({"amount":1e400})")), false,
       R"(err:{"kind":"parse","detail":")" + decode + R"("})", 1},
      {"negative amounts pass unchanged", Script::always(json_reply(200, R"({"amount":-12.5,"balance_after":-0.01})")),
       false, R"(ok:{"status":null,"credited":false,"pending":false,"balanceAfter":-0.01,"txHash":null,"chain":null,"amount":-12.5,…)", 1},
      {"huge amounts pass unchanged", Script::always(json_reply(200, R"({"amount":1e308,"balance_after":123456789012345678901234567890})")),
       false, R"(ok:{"status":null,"credited":false,"pending":false,"balanceAfter":1.2345678901234568e+29,"txHash":null,"chain":null,"amount":1e+308,…)", 1},
      {"cents stay exact", Script::always(json_reply(200, R"({"amount":19.99,"balance_after":0.1})")),
       false, R"(ok:{"status":null,"credited":false,"pending":false,"balanceAfter":0.1,"txHash":null,"chain":null,"amount":19.99,…)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture per case keeps the request count and the session state separate. With a shared
    // one, `requests_to(path)` would also return the requests of earlier cases, since every case
    // uses the same path.
    test_support::AgentConfigFixture f;
    f.service().script("GET", path, c.script);
    // Must run before the call, because the refresh happens during it. The returned token is the
    // one the retried request has to carry.
    const std::string fresh = c.refresh ? f.prepare_refresh() : "";
    const std::string answer = f.call("credit_tx_status", {{"txHash", "cs_1"}});
    std::string expected = c.answer;
    // The 6 is the length of "ORIGIN". Cases without a URL in their answer have no marker and are
    // left as they are.
    if (const auto at = expected.find("ORIGIN"); at != std::string::npos) expected.replace(at, 6, f.service().origin());
    // A trailing "…" turns the comparison into a prefix match, for details that vary and for
    // records too long to spell out. The character takes several bytes in UTF-8, so its length is
    // taken from a string and not assumed to be 1.
    if (expected.ends_with("…")) {
      EXPECT_TRUE(answer.starts_with(expected.substr(0, expected.size() - std::string("…").size()))) << answer;
    } else {
      EXPECT_EQ(answer, expected);
    }
    const auto sent = f.requests_to(path);
    // ASSERT and not EXPECT, because `sent[1]` is read next and would be out of range with fewer
    // requests. A failure here leaves the whole test, so later cases do not run.
    ASSERT_EQ(sent.size(), c.requests);
    if (c.refresh) {
      // Index 1 is the retry. Checking its header proves that it went out with the new token and
      // not with the one that had just been refused.
      EXPECT_EQ(test_support::header_of(sent[1], "Authorization"), "Bearer " + fresh);
    }
  }
}

// Each row gives a command with its camelCase arguments, then the method, the path with its query,
// and the body expected on the wire. Argument names turn into snake_case there, as `pageSize` does
// into `page_size`.
TEST_F(CreditCommands, RequestsCarryTheirArgumentsEncoded) {
  // An optional argument that is absent or null leaves its query key out, but an empty string is
  // still sent, as `start_time=`. Reserved characters are escaped, so `x&page=9` becomes
  // `x%26page%3D9` and cannot add a second parameter, and a slash in an id becomes `%2F` and stays
  // in one path segment. Whole amounts are sent as doubles, 25 as `25.0`. A POST without arguments
  // sends `{}`. The `credit_pending` row brings its own reply because `{}` fits none of that
  // command's shapes.
  const std::vector<test_support::SentRequest> cases = {
      {"credit_balance", json::object(), "GET", "/credit/api/credits", ""},
      {"credit_daily_usage", json::object(), "GET", "/credit/api/usage/daily", ""},
      {"credit_daily_usage", {{"days", nullptr}}, "GET", "/credit/api/usage/daily", ""},
      {"credit_daily_usage", {{"days", -3}}, "GET", "/credit/api/usage/daily?days=-3", ""},
      {"credit_topups", json::object(), "GET", "/credit/api/topups", ""},
      {"credit_topups", {{"page", 2}, {"pageSize", 20}}, "GET", "/credit/api/topups?page=2&page_size=20", ""},
      {"credit_charges", {{"pageSize", 20}}, "GET", "/credit/api/charges?page_size=20", ""},
      {"credit_charges",
       {{"page", 1}, {"pageSize", 20}, {"startTime", "2025-01-01T00:00:00Z"}, {"endTime", "2025-02-01T00:00:00+01:00"}},
       "GET",
       "/credit/api/charges?page=1&page_size=20&start_time=2025-01-01T00%3A00%3A00Z&end_time=2025-02-01T00%3A00%3A00%2B01%3A00",
       ""},
      {"credit_charges", {{"startTime", ""}, {"endTime", "x&page=9"}}, "GET",
       "/credit/api/charges?start_time=&end_time=x%26page%3D9", ""},
      {"credit_pending", json::object(), "GET", "/credit/api/pending", "",
       R"({"user_id":"u","pending_credit":0,"status":"none"})"},
      {"credit_tx_status", {{"txHash", "0xAb_9"}}, "GET", "/credit/api/tx/0xAb_9", ""},
      {"credit_tx_status", {{"txHash", "a/b?c#d%e f"}}, "GET", "/credit/api/tx/a%2Fb%3Fc%23d%25e%20f", ""},
      {"credit_tx_status", {{"txHash", ""}}, "GET", "/credit/api/tx/", ""},
      {"credit_stripe_create_session", {{"amountUsd", 25}, {"successUrl", "s"}, {"cancelUrl", ""}}, "POST",
       "/credit/api/stripe/create-session", R"({"amount_usd":25.0,"success_url":"s","cancel_url":""})"},
      {"credit_stripe_create_session", {{"amountUsd", 19.99}, {"successUrl", ""}, {"cancelUrl", "c"}}, "POST",
       "/credit/api/stripe/create-session", R"({"amount_usd":19.99,"success_url":"","cancel_url":"c"})"},
      {"credit_stripe_create_session", {{"amountUsd", -0.1}, {"successUrl", ""}, {"cancelUrl", ""}}, "POST",
       "/credit/api/stripe/create-session", R"({"amount_usd":-0.1,"success_url":"","cancel_url":""})"},
      {"credit_redeem_gift_card", {{"code", " kr-ab12 "}}, "POST", "/credit/api/gift-cards/redeem",
       R"({"code":" kr-ab12 "})"},
      {"credit_migration_status", json::object(), "GET", "/credit/api/migration/reward/status", ""},
      {"credit_migration_claim", json::object(), "POST", "/credit/api/migration/reward/claim", "{}"},
      {"credit_kyc_setup_intent", json::object(), "POST", "/credit/api/kyc/setup-intent", "{}"},
      {"credit_kyc_verify", {{"setupIntentId", ""}}, "POST", "/credit/api/kyc/verify", R"({"setup_intent_id":""})"},
      {"credit_kyc_status", json::object(), "GET", "/credit/api/kyc/status", ""},
      {"credit_points_balance", json::object(), "GET", "/credit/api/points/balance", ""},
      {"credit_points_exchange", {{"points", 100}}, "POST", "/credit/api/points/exchange", R"({"points":100.0})"},
      {"credit_points_exchange", {{"points", 2.5}}, "POST", "/credit/api/points/exchange", R"({"points":2.5})"},
      {"credit_woo_bonus", {{"userId", "1234"}}, "GET", "/credit/api/public/users/1234/woo-bonus", ""},
      {"credit_woo_bonus", {{"userId", "a/b?c"}}, "GET", "/credit/api/public/users/a%2Fb%3Fc/woo-bonus", ""},
      {"credit_woo_bonus", {{"userId", ""}}, "GET", "/credit/api/public/users//woo-bonus", ""},
  };
  test_support::expect_sent(fixture, cases);
}

// Checks how a 200 reply becomes the answer: snake_case keys are read, camelCase keys are written
// in a fixed order, and a reply that doesn't fit gives a parse error instead of a partly filled
// record.
TEST_F(CreditCommands, RepliesAreReadByTheirTablesAndAnsweredInCamelCase) {
  struct Case {
    const char* command;
    json args;
    // The path as it goes out, with the id from `args` already in it, since the reply is scripted
    // under this text.
    std::string path;
    std::string reply;
    std::string answer;
  };
  // Serves both as the mark of a failing row and as the prefix its answer must have. The text
  // stops before the detail, so the wording of the detail is not checked in this test.
  const std::string parse = R"(err:{"kind":"parse")";
  // A missing key takes its field's default (empty text, 0, false, an empty list or null) and an
  // unknown key is dropped. An explicit null passes only where the field can be null: a top-up's
  // `chain` accepts it, a charge's `description` does not. A repeated key is refused. Counts must
  // be written as integers, so `1.0` for `page` fails, while amounts take 5 and print `5.0`. In
  // array form a short list is filled up with defaults and a long one is refused, such as eight
  // values for the seven fields of a points exchange.
  const std::vector<Case> cases = {
      {"credit_balance", json::object(), "/credit/api/credits", "{}",
       R"({"userId":null,"containerId":"","ipv6":null,"name":null,"creditBalance":0.0,"dailyBalance":null,"totalRecharged":0.0,"totalUsed":0.0,"pendingCredit":null,"isActive":null,"status":null,"hint":null})"},
      {"credit_balance", json::object(), "/credit/api/credits", R"({"credit_balance":25,"daily_balance":null,"x":[1]})",
       R"({"userId":null,"containerId":"","ipv6":null,"name":null,"creditBalance":25.0,"dailyBalance":null,"totalRecharged":0.0,"totalUsed":0.0,"pendingCredit":null,"isActive":null,"status":null,"hint":null})"},
      {"credit_balance", json::object(), "/credit/api/credits", R"({"credit_balance":null})", parse},
      {"credit_balance", json::object(), "/credit/api/credits", R"({"name":"a","name":"b"})", parse},
      {"credit_daily_usage", json::object(), "/credit/api/usage/daily",
       R"({"days":7,"daily":[{"day":"2025-01-01","total_credits":1.5,"request_count":3}],"by_api":[{"api_type":"m"}]})",
       R"({"containerId":"","days":7,"daily":[{"day":"2025-01-01","totalCredits":1.5,"requestCount":3}],"byApi":[{"day":"","apiType":"m","totalCredits":0.0,"requestCount":0}]})"},
      {"credit_daily_usage", json::object(), "/credit/api/usage/daily", R"({"daily":[{"request_count":2.5}]})", parse},
      {"credit_daily_usage", json::object(), "/credit/api/usage/daily", R"({"daily":null})", parse},
      {"credit_topups", json::object(), "/credit/api/topups", "{}",
       R"({"containerId":"","topups":[],"pagination":{"page":0,"pageSize":0,"hasMore":false}})"},
      {"credit_topups", json::object(), "/credit/api/topups", R"({"topups":[{"amount":5,"chain":null}]})",
       R"({"containerId":"","topups":[{"machineIpv6":"","amount":5.0,"balanceAfter":0.0,"description":null,"chain":null,"txHash":null,"createdAt":""}],"pagination":{"page":0,"pageSize":0,"hasMore":false}})"},
      {"credit_topups", json::object(), "/credit/api/topups", R"({"pagination":{"has_more":1}})", parse},
      {"credit_topups", json::object(), "/credit/api/topups", R"({"pagination":{"page":1.0}})", parse},
      {"credit_charges", json::object(), "/credit/api/charges", R"({"charges":[{}]})",
       R"({"containerId":"","charges":[{"machineIpv6":"","apiType":"","amount":0.0,"balanceAfter":0.0,"description":"","createdAt":"","callType":null,"agentId":null}],"pagination":{"page":0,"pageSize":0,"hasMore":false},"timeRange":{"startTime":"","endTime":""}})"},
      {"credit_charges", json::object(), "/credit/api/charges", R"({"charges":[{"description":null}]})", parse},
      {"credit_tx_status", {{"txHash", "t"}}, "/credit/api/tx/t", R"({"status":null,"other":1})",
       R"({"status":null,"credited":false,"pending":false,"balanceAfter":null,"txHash":null,"chain":null,"amount":null,"containerId":null,"machineIpv6":null,"errorMessage":null,"processedAt":null,"fromWallet":null})"},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", R"({"url":"https://pay.example/c/1","id":"cs_1"})",
       R"({"url":"https://pay.example/c/1"})"},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", "{}", R"({"url":""})"},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", R"({"url":null})", parse},
      {"credit_redeem_gift_card", {{"code", "c"}}, "/credit/api/gift-cards/redeem", "{}",
       R"({"code":"","amount":0.0,"creditedTo":"","newBalance":null,"pendingCredit":null})"},
      {"credit_redeem_gift_card", {{"code", "c"}}, "/credit/api/gift-cards/redeem", R"({"amount":"10"})", parse},
      {"credit_migration_status", json::object(), "/credit/api/migration/reward/status", "{}",
       R"({"eligible":false,"completedMigration":false,"alreadyClaimed":false,"userId":"","machineIpv6":null,"relayCode":null})"},
      {"credit_migration_status", json::object(), "/credit/api/migration/reward/status", R"({"eligible":null})", parse},
      {"credit_migration_claim", json::object(), "/credit/api/migration/reward/claim", R"({"ok":true,"amount":10})",
       R"({"ok":true,"userId":"","amount":10.0,"creditedTo":"","alreadyClaimed":false,"machineIpv6":null,"relayCode":null,"newBalance":null,"pendingCredit":null,"message":""})"},
      {"credit_kyc_setup_intent", json::object(), "/credit/api/kyc/setup-intent", "{}",
       R"({"clientSecret":"","setupIntentId":"","customerId":""})"},
      {"credit_kyc_verify", {{"setupIntentId", "s"}}, "/credit/api/kyc/verify", R"({"verified":true,"card_last4":4242})", parse},
      {"credit_kyc_status", json::object(), "/credit/api/kyc/status", R"({"exchanged_credits":5})",
       R"({"userId":"","verified":false,"isPaid":false,"exempt":false,"exchangedCredits":5.0,"thresholdCredits":0.0})"},
      {"credit_points_balance", json::object(), "/credit/api/points/balance", R"({"available_points":250})",
       R"({"userId":"","totalEarnedPoints":0.0,"exchangedPoints":0.0,"exchangedCredits":0.0,"availablePoints":250.0,"exchangeRate":""})"},
      {"credit_points_balance", json::object(), "/credit/api/points/balance", R"({"exchange_rate":100})", parse},
      {"credit_points_exchange", {{"points", 1}}, "/credit/api/points/exchange", R"({"idempotent":null})",
       R"({"success":false,"userId":"","pointsSpent":0.0,"creditsReceived":0.0,"newCreditBalance":0.0,"txHash":"","idempotent":null})"},
      {"credit_woo_bonus", {{"userId", "u"}}, "/credit/api/public/users/u/woo-bonus",
       R"({"wallets_checked":[{},{"wallet":"w","staked_woo":3}],"wallet_count":2,"matched_wallet":"w"})",
       R"({"userId":"","walletsChecked":[{"wallet":"","stakedWoo":0.0},{"wallet":"w","stakedWoo":3.0}],"walletCount":2,"maxStakedWoo":0.0,"bonusPercent":0.0,"matchedWallet":"w"})"},
      {"credit_woo_bonus", {{"userId", "u"}}, "/credit/api/public/users/u/woo-bonus", R"({"wallet_count":2.0})", parse},
      {"credit_woo_bonus", {{"userId", "u"}}, "/credit/api/public/users/u/woo-bonus", R"({"user_id":7})", parse},
      // A top-up or reward reply given as an array holds its values in field order.
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", R"(["https://pay.example/c/1"])", R"({"url":"https://pay.example/c/1"})"},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", "[]", R"({"url":""})"},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", R"(["https://pay.example/c/1","cs_1"])", parse},
      {"credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", ""}, {"cancelUrl", ""}},
       "/credit/api/stripe/create-session", "[null]", parse},
      {"credit_migration_status", json::object(), "/credit/api/migration/reward/status", R"([true,false,true,"u1"])",
       R"({"eligible":true,"completedMigration":false,"alreadyClaimed":true,"userId":"u1","machineIpv6":null,"relayCode":null})"},
      {"credit_migration_status", json::object(), "/credit/api/migration/reward/status", R"([true,"no"])", parse},
      {"credit_kyc_status", json::object(), "/credit/api/kyc/status", R"(["u1",true])",
       R"({"userId":"u1","verified":true,"isPaid":false,"exempt":false,"exchangedCredits":0.0,"thresholdCredits":0.0})"},
      {"credit_points_exchange", {{"points", 1}}, "/credit/api/points/exchange", R"([true,"u",1,2,3,"t",null,"extra"])",
       parse},
      {"credit_woo_bonus", {{"userId", "u"}}, "/credit/api/public/users/u/woo-bonus", R"(["u",[{},["w",3]],2])",
       R"({"userId":"u","walletsChecked":[{"wallet":"","stakedWoo":0.0},{"wallet":"w","stakedWoo":3.0}],"walletCount":2,"maxStakedWoo":0.0,"bonusPercent":0.0,"matchedWallet":null})"},
      // The balance's own reply is an object only.
      {"credit_balance", json::object(), "/credit/api/credits", "[]", parse},
      // The credit service's replies are taken as the UTF-8 they must be: nothing is repaired.
      {"credit_balance", json::object(), "/credit/api/credits", "{\"name\":\"a\xff\"}", parse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.reply);
    // Many rows use the same route with different replies, so the loop depends on the latest
    // script for a route being the one that answers.
    fixture.service().script(method_of(c.command), c.path, Script::always(json_reply(200, c.reply)));
    const std::string answer = fixture.call(c.command, c.args);
    if (c.answer == parse) {
      EXPECT_TRUE(answer.starts_with(parse)) << answer;
    } else {
      EXPECT_EQ(answer, "ok:" + c.answer);
    }
  }
}

// The reply has three possible shapes, tried from the most detailed down: the full eight-field
// record, then user, balance, pending amount and status, then the same without the balance. The
// first whose fields are all present with the right types decides the answer, and a parse error
// follows if none fits.
TEST_F(CreditCommands, PendingCreditTakesTheFirstShapeThatFits) {
  // The eight fields of the fullest shape without the enclosing braces, so that rows can append
  // further members or alter one value before closing the object.
  const std::string with = R"("user_id":"u","user_name":"n","wallet_address":"w","container_id":"c","machine_ipv6":"m","pending_credit":5,"created_at":"t0","updated_at":"t1")";
  const std::string parse = R"(err:{"kind":"parse")";
  struct Case {
    std::string reply;
    std::string answer;
  };
  // The first row satisfies all three shapes and is answered as the first, which pins the order. A
  // null `credit_balance` rules out the second shape, and the reply falls to the third. Replacing
  // the four characters `"t1"` with null rules out the full record: with a `status` the third
  // shape still fits, without one nothing does. The replacement works on a copy, so `with` stays
  // intact for later rows.
  const std::vector<Case> cases = {
      {"{" + with + R"(,"status":"s","credit_balance":1})",
       R"({"userId":"u","userName":"n","walletAddress":"w","containerId":"c","machineIpv6":"m","pendingCredit":5.0,"createdAt":"t0","updatedAt":"t1"})"},
      {R"({"user_id":"u","credit_balance":2,"pending_credit":1.5,"status":"synced"})",
       R"({"userId":"u","creditBalance":2.0,"pendingCredit":1.5,"status":"synced"})"},
      {R"({"user_id":"u","pending_credit":1.5,"status":"none"})", R"({"userId":"u","pendingCredit":1.5,"status":"none"})"},
      {R"({"user_id":"u","credit_balance":null,"pending_credit":0,"status":"none"})",
       R"({"userId":"u","pendingCredit":0.0,"status":"none"})"},
      {"{" + std::string(with).replace(with.find(R"("t1")"), 4, "null") + R"(,"status":"s"})",
       R"({"userId":"u","pendingCredit":5.0,"status":"s"})"},
      {"{" + std::string(with).replace(with.find(R"("t1")"), 4, "null") + "}", parse},
      {R"({"user_id":"u","pending_credit":"5","status":"none"})", parse},
      {R"({"user_id":"u","pending_credit":null,"status":"none"})", parse},
      {R"({"user_id":"u","user_id":"v","pending_credit":1,"status":"none"})", parse},
      {"{}", parse},
      {"[]", parse},
      {"null", parse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fixture.service().script("GET", "/credit/api/pending", Script::always(json_reply(200, c.reply)));
    const std::string answer = fixture.call("credit_pending");
    if (c.answer == parse) {
      EXPECT_TRUE(answer.starts_with(parse)) << answer;
    } else {
      EXPECT_EQ(answer, "ok:" + c.answer);
    }
  }
}

// Arguments are checked before anything is sent, so no reply is scripted. The answer is a plain
// JSON string after `err:`, not a record with a `kind` as for failures of the service.
TEST_F(CreditCommands, RefusedArgumentsSendNothing) {
  struct Case {
    const char* command;
    json args;
    std::string answer_start;
  };
  // A required key given as null is refused like a missing one, unlike the optional `days`, where
  // null counts as absent. Keys are matched in camelCase only, so `tx_hash` doesn't supply
  // `txHash`. In the `credit_charges` row both `pageSize` and `startTime` are wrong, and the
  // message names `pageSize`.
  const std::vector<Case> cases = {
      {"credit_daily_usage", {{"days", 7.5}}, "invalid args `days` for command `credit_daily_usage`: invalid type"},
      {"credit_daily_usage", {{"days", "7"}}, "invalid args `days` for command `credit_daily_usage`: invalid type"},
      {"credit_topups", {{"page", "2"}}, "invalid args `page` for command `credit_topups`"},
      {"credit_charges", {{"page", 1}, {"pageSize", 2.5}, {"startTime", 1}}, "invalid args `pageSize`"},
      {"credit_tx_status", json::object(),
       "invalid args `txHash` for command `credit_tx_status`: command credit_tx_status missing required key txHash"},
      {"credit_tx_status", {{"tx_hash", "x"}}, "invalid args `txHash`"},
      {"credit_tx_status", {{"txHash", nullptr}}, "invalid args `txHash`"},
      {"credit_stripe_create_session", {{"amountUsd", "25"}, {"successUrl", "s"}, {"cancelUrl", "c"}},
       "invalid args `amountUsd`"},
      {"credit_stripe_create_session", {{"amountUsd", 25}, {"cancelUrl", "c"}}, "invalid args `successUrl`"},
      {"credit_redeem_gift_card", {{"code", nullptr}}, "invalid args `code`"},
      {"credit_kyc_verify", {{"setupIntentId", 5}}, "invalid args `setupIntentId`"},
      {"credit_points_exchange", {{"points", "100"}}, "invalid args `points`"},
      {"credit_points_exchange", json::object(), "invalid args `points`"},
      {"credit_woo_bonus", {{"userId", false}}, "invalid args `userId`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string answer = fixture.call(c.command, c.args);
    EXPECT_TRUE(answer.starts_with("err:\"" + c.answer_start)) << answer;
  }
  // Looks once at everything the shared fixture has received, so a request from any row fails the
  // test. It doesn't tell which row sent it.
  EXPECT_TRUE(fixture.service().requests().empty());
}

// The service's reply is well formed in every case; the address inside it decides. A refused
// address is reported as a parse error, so the page gets no URL to open.
TEST_F(CreditCommands, OnlyHttpsPaymentPagesArePassedOn) {
  struct Case {
    std::string url;
    bool passed;
  };
  // Plain http passes for the loopback address but not for another host. An https address is still
  // refused when it holds a space, and so is one without a scheme.
  const std::vector<Case> cases = {
      {"https://checkout.example/c/cs_1#fragment", true},
      {"http://127.0.0.1:9/credit/checkout/cs_1", true},  // the stand-in, under the dev setting
      {"http://checkout.example/c/cs_1", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"kestrelon://credit-return?status=success", false},
      {"https://checkout.example/a b", false},
      {"//checkout.example/c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fixture.service().script("POST", "/credit/api/stripe/create-session",
                             Script::always(json_reply(200, json{{"url", c.url}}.dump())));
    const std::string answer =
        fixture.call("credit_stripe_create_session", {{"amountUsd", 5}, {"successUrl", "s"}, {"cancelUrl", "c"}});
    if (c.passed) {
      // The address must come back unchanged, including its fragment.
      EXPECT_EQ(answer, "ok:" + json({{"url", c.url}}).dump());
    } else {
      EXPECT_TRUE(answer.starts_with(R"(err:{"kind":"parse","detail":"refused the payment page address: )")) << answer;
    }
  }
}

// The code must not show up in the answer, on stderr or in the captured log, even when the service
// repeats it in its error text, as the 404 reply does.
TEST_F(CreditCommands, GiftCodeRefusalsReachThePageAndTheCodeIsNeverWritten) {
  const std::string code = "KR-Q7W2-ZX9P-4L8M";
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {404, R"({"error":"invalid gift card code )" + code + R"("})"},
      {410, R"({"error":"This gift card was already redeemed by this account."})"},
      {410, R"({"error":"This gift card has been revoked."})"},
      {410, R"({"error":"This gift card has expired."})"},
      {403, R"({"error":"This gift card is bound to another account."})"},
  };
  // The log capture is one shared instance, so lines left by earlier tests are dropped first. It
  // is not cleared again in the loop, so the check at the end covers all the calls.
  test_support::LogCapture::instance().clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fixture.service().script("POST", "/credit/api/gift-cards/redeem", Script::always(json_reply(c.status, c.body)));
    std::string err;
    const std::string answer = call_capturing("credit_redeem_gift_card", {{"code", code}}, err);
    std::string detail = c.body;
    // Only the first body contains the code, and there the expected detail has `[redacted]` in its
    // place. The other bodies must reach the page word for word.
    if (const auto at = detail.find(code); at != std::string::npos) detail.replace(at, code.size(), "[redacted]");
    // The answers are compared as text, so the keys are listed in the order in which they are
    // written: kind, status, detail.
    const json error = {{"kind", "server"}, {"status", c.status}, {"detail", detail}};
    EXPECT_EQ(answer, "err:" + error.dump());
    // The logged path leaves out the `/credit` prefix that the request itself has. Only the start
    // of the line is compared.
    EXPECT_TRUE(err.starts_with("[credit] POST /api/gift-cards/redeem server " + std::to_string(c.status))) << err;
    EXPECT_EQ(err.find(code), std::string::npos) << err;
  }
  EXPECT_FALSE(test_support::logs_mention(code));
}

// The same kinds of failure are sent through both commands: the balance writes one line for each,
// while the daily usage stays silent on a 500 and on a body that isn't JSON.
TEST_F(CreditCommands, TheBalanceWritesItsOwnLinesAndTheDailyUsageNone) {
  const std::string origin = fixture.service().origin();
  struct Case {
    const char* command;
    Reply reply;
    std::string line;  // exact; empty for none
  };
  // Longer than the 512 bytes of body that the server error line keeps, so the expected line ends
  // after 512 of the 600 characters.
  const std::string long_body(600, 'b');
  const std::vector<Case> cases = {
      {"credit_balance", json_reply(503, long_body),
       "[credit] get_credit_balance: server 503 body=" + long_body.substr(0, 512) + "\n"},
      {"credit_balance", json_reply(200, "[]"),
       "[credit] get_credit_balance: parse error: error decoding response body for url (" + origin +
           "/credit/api/credits)\n"},
      {"credit_balance", {.drop_before_status = true},
       "[credit] get_credit_balance: network error url=" + origin + "/credit/api/credits is_timeout=false\n"},
      {"credit_balance", json_reply(200, R"({"credit_balance":1})"), ""},
      {"credit_daily_usage", json_reply(500, "x"), ""},
      {"credit_daily_usage", json_reply(200, "x"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = std::string(c.command) == "credit_balance" ? "/credit/api/credits" : "/credit/api/usage/daily";
    fixture.service().script("GET", path, Script::always(c.reply));
    std::string err;
    (void)call_capturing(c.command, json::object(), err);
    // Full equality, so an empty `line` means that nothing at all may reach stderr during the
    // call, and an extra line from elsewhere would fail the case too.
    EXPECT_EQ(err, c.line);
  }
  // A 401 writes no line of the balance's own (the refresh that follows fails here).
  fixture.service().script("GET", "/credit/api/credits", Script::always(json_reply(401, "")));
  std::string err;
  EXPECT_TRUE(call_capturing("credit_balance", json::object(), err).starts_with("err:"));
  // Searches for the balance's own name instead of requiring empty output, because the failed
  // refresh may write lines of its own.
  EXPECT_EQ(err.find("get_credit_balance"), std::string::npos) << err;
}

}  // namespace
