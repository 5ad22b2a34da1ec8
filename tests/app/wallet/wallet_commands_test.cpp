// The wallet commands against the stand-in: what is sent, what the page is answered.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/wallet/wallet_fixture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

// Each path serves two ends in the tests below: replies are scripted for it, and the requests that
// reached it are read back.
constexpr const char* kPolicy = "/ai/api/cloud/containers/wallet/policy";
constexpr const char* kOnramp = "/account/v1/private/coinbase/onramp-session";

class WalletCommands : public ::testing::Test {
 protected:
  // GoogleTest builds a new object for each test, so scripted replies, recorded requests and a
  // policy switched on in one test are gone in the next. Request counts can therefore start from
  // zero.
  test_support::WalletFixture fixture;
};

TEST_F(WalletCommands, AddressesPortfoliosAndTokensComeFromTheContainer) {
  // answer() hands back the result as JSON, while call() gives text that opens with ok: or err:.
  // Refusals are therefore compared through call().
  const json wallets = fixture.answer("wallet_get_addresses");
  EXPECT_EQ(wallets.value("containerId", ""), "ctr_1");
  ASSERT_EQ(wallets["wallets"].size(), 2u);
  EXPECT_EQ(wallets["wallets"][0]["chainType"], "ethereum");
  EXPECT_EQ(wallets["wallets"][0]["status"], "active");
  const json evm = fixture.answer("wallet_get_evm_portfolio");
  // Comparing the dump pins the order of the fields as well as their values: totalUsdValue stands
  // before chainList, which sorting by name would turn round. The total is the sum of the two
  // chains, 1200.5 + 323.25 = 1523.75.
  EXPECT_EQ(evm.dump(), R"({"totalUsdValue":1523.75,"chainList":[{"id":"eth","name":"Ethereum","logoUrl":"https://assets.invalid/eth.png","usdValue":1200.5},{"id":"base","name":"Base","logoUrl":"https://assets.invalid/base.png","usdValue":323.25}]})");
  const json tokens = fixture.answer("wallet_get_evm_tokens", {{"chainId", "base"}});
  EXPECT_EQ(tokens["tokens"][0].dump(), R"({"chainId":"base","address":"0x833589fcd6edb6e08f4c7c32d4f71b54bda02913","symbol":"USDC","name":"USD Coin","logoUrl":"https://assets.invalid/usdc.png","usdValue":323.25,"amount":323.25,"price":1,"decimals":6,"isNative":null})");
  // An empty chainId passes the argument check and yields an empty list. Leaving the key out is a
  // different case, refused with the argument message at the end of this test.
  EXPECT_EQ(fixture.call("wallet_get_evm_tokens", {{"chainId", ""}}), R"(ok:{"tokens":[]})");
  EXPECT_EQ(fixture.answer("wallet_get_svm_portfolio")["items"][0].value("symbol", ""), "SOL");
  // Token requests name the container in the query, so the instance header must carry no value
  // here, unlike on the /preview routes.
  for (const auto& request : fixture.requests_to("/ai/api/cloud/containers/portfolio/evm/tokens")) {
    EXPECT_EQ(header_of(request, "Accept"), "application/json");
    EXPECT_EQ(header_of(request, "fly-force-instance-id"), "");
  }
  EXPECT_EQ(fixture.call("wallet_get_evm_tokens", json::object()),
            R"(err:"invalid args `chainId` for command `wallet_get_evm_tokens`: command wallet_get_evm_tokens missing required key chainId")");
}

TEST_F(WalletCommands, RoadBParseErrorsQuoteTheBody) {
  // The column is where reading stopped: in the 16 characters of this body, null fills columns 12
  // to 15, so the error says 15. The body is repeated after the message, with its quotes escaped
  // because the detail is itself a JSON string.
  fixture.service().script("GET", "/ai/api/cloud/containers/wallets", Script::always(json_reply(200, R"({"user_id":null})")));
  EXPECT_EQ(fixture.call("wallet_get_addresses"),
            R"(err:{"kind":"parse","detail":"invalid type: null, expected a string at line 1 column 15; body={\"user_id\":null}"})");
  // With nothing to read the position stays at column 0, and the quoted body after body= is empty.
  fixture.service().script("GET", "/ai/api/cloud/containers/portfolio/svm", Script::always(json_reply(200, "")));
  EXPECT_EQ(fixture.call("wallet_get_svm_portfolio"),
            R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0; body="})");
}

TEST_F(WalletCommands, ThePolicyIsReadSwitchedOnAndOff) {
  // No policy is a success with null, not an error. The same answer is expected again after the
  // switch-off, which shows that the delete took effect.
  EXPECT_EQ(fixture.call("wallet_get_policy", {{"chainType", "ethereum"}}), "ok:null");
  const json on = fixture.answer("wallet_set_policy", {{"chainType", "ethereum"}, {"actionToken", ""}});
  EXPECT_EQ(on.value("status", ""), "active");
  EXPECT_EQ(on["rules"], json::array());
  // back() is the latest request to this path. It must be read before the next policy call, since
  // reading, setting and deleting share the path and differ in method.
  const auto put = fixture.requests_to(kPolicy).back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, kPolicy);
  EXPECT_EQ(put.body, R"({"chain_type":"ethereum","container_id":"ctr_1","rules":[]})");
  // Looks at the name and value pair itself, so it passes just when the header was sent and its
  // value is empty. An empty action token must not make the header disappear.
  EXPECT_TRUE(std::ranges::any_of(put.headers, [](const auto& h) { return h.first == "X-Action-Token" && h.second.empty(); }));
  // The policyId is taken from the answer to the switch-on, so this also proves that the read
  // finds the very policy that was just set.
  EXPECT_EQ(fixture.answer("wallet_get_policy", {{"chainType", "ethereum"}}).dump(),
            R"({"enabled":true,"policyId":")" + on.value("policyId", "") +
                R"(","name":"Require approval","rules":[],"machineId":null,"chainType":"ethereum"})");
  // The stand-in answers the switch-off with 204 and no body: the change was taken.
  EXPECT_EQ(fixture.call("wallet_delete_policy", {{"chainType", "ethereum"}, {"actionToken", "x"}}), "ok:null");
  // The delete body names the chain and the container but has no rules key, unlike the PUT body
  // above.
  EXPECT_EQ(fixture.requests_to(kPolicy).back().body, R"({"chain_type":"ethereum","container_id":"ctr_1"})");
  EXPECT_EQ(fixture.call("wallet_get_policy", {{"chainType", "ethereum"}}), "ok:null");
}

TEST_F(WalletCommands, PolicyRepliesAsThePageSeesThem) {
  struct Case {
    std::string method, command;
    int status;
    std::string body, answer;
  };
  // A 200 with the body null is a parse error for the read, so it does not count as "no policy".
  // An empty 204 fails the set, which needs a record back, but satisfies the delete. The delete
  // takes any of the JSON bodies here, even [1,2], and still refuses text that is not JSON.
  const std::vector<Case> cases = {
      {"GET", "wallet_get_policy", 403, "forbidden", R"(err:{"kind":"server","status":403,"detail":"forbidden"})"},
      {"GET", "wallet_get_policy", 200, "null", R"(err:{"kind":"parse","detail":"invalid type: null, expected struct WalletPolicyStatus at line 1 column 4"})"},
      {"PUT", "wallet_set_policy", 404, "{}", R"(err:{"kind":"server","status":404,"detail":"{}"})"},
      {"PUT", "wallet_set_policy", 204, "", R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0"})"},
      {"DELETE", "wallet_delete_policy", 404, "{}", R"(err:{"kind":"server","status":404,"detail":"{}"})"},
      {"DELETE", "wallet_delete_policy", 200, "{}", "ok:null"},
      {"DELETE", "wallet_delete_policy", 200, "[1,2]", "ok:null"},
      {"DELETE", "wallet_delete_policy", 204, "", "ok:null"},
      {"DELETE", "wallet_delete_policy", 200, "deleted", R"(err:{"kind":"parse","detail":"expected value at line 1 column 1"})"},
  };
  for (const auto& c : cases) {
    // The same route is scripted again for each case, so a case depends on its own reply replacing
    // the one before.
    fixture.service().script(c.method, kPolicy, Script::always(json_reply(c.status, c.body)));
    EXPECT_EQ(fixture.call(c.command, {{"chainType", "solana"}, {"actionToken", "t"}}), c.answer) << c.command << " " << c.status;
  }
}

TEST_F(WalletCommands, TheOnrampSendsTheAmountAsAFloat) {
  struct Case {
    json amount;
    std::string sent;
  };
  // The number 20 arrives from the page as an integer and must leave as 20.0; 12.5 and 0.1 go out
  // with no added digits.
  for (const auto& c : std::vector<Case>{{20, "20.0"}, {12.5, "12.5"}, {0.1, "0.1"}, {100.0, "100.0"}}) {
    const json session = fixture.answer("wallet_coinbase_onramp",
                                        {{"amountUsd", c.amount}, {"destinationAddress", "0xabc"}, {"network", "base"}});
    EXPECT_TRUE(session.value("onrampUrl", "").starts_with(fixture.service().origin() + "/account/onramp?session=")) << session;
    // The destination "wallet" is set by the command, as the page passes just the amount, the
    // address and the network.
    EXPECT_EQ(fixture.requests_to(kOnramp).back().body,
              R"({"amount_usd":)" + c.sent + R"(,"destination":"wallet","destination_address":"0xabc","network":"base"})");
  }
  EXPECT_EQ(fixture.call("wallet_coinbase_onramp", {{"amountUsd", "20"}, {"destinationAddress", "a"}, {"network", "n"}}),
            R"(err:"invalid args `amountUsd` for command `wallet_coinbase_onramp`: invalid type: string, expected f64")");
  // Four amounts were sent in the loop, and the count is still four: the amount given as the
  // string "20" was refused before any request.
  EXPECT_EQ(fixture.requests_to(kOnramp).size(), 4u);
}

TEST_F(WalletCommands, OnlyAnAddressTheBrowserMayOpenIsAnswered) {
  struct Case {
    std::string url, answer;
  };
  const std::string origin = fixture.service().origin();
  for (const auto& c : std::vector<Case>{
           {"https://pay.example/s?x=1", R"(ok:{"onrampUrl":"https://pay.example/s?x=1","quote":null})"},
           {"", R"(ok:{"onrampUrl":"","quote":null})"},
           {origin + "/pay", R"(ok:{"onrampUrl":")" + origin + R"(/pay","quote":null})"},
           {"http://pay.example/s", R"(err:{"kind":"parse","detail":"onramp_url: refusing to open an unencrypted http address"})"},
           {"javascript:alert(1)", R"(err:{"kind":"parse","detail":"onramp_url: )"},
           {"file:///etc/passwd", R"(err:{"kind":"parse","detail":"onramp_url: )"},
       }) {
    fixture.service().script("POST", kOnramp, Script::always(json_reply(200, json{{"onramp_url", c.url}}.dump())));
    const std::string got = fixture.call("wallet_coinbase_onramp", {{"amountUsd", 20}, {"destinationAddress", "a"}, {"network", "n"}});
    EXPECT_TRUE(got.starts_with(c.answer)) << c.url << " → " << got;
  }
  // At 3000 characters the body is well beyond the 512 that some other roads keep, so a cut on
  // this road would show.
  const std::string plain(3000, 'p');
  fixture.service().script("POST", kOnramp, Script::always(devservice::Reply{.status = 400, .headers = {{"Content-Type", "text/plain"}}, .body = plain}));
  EXPECT_EQ(fixture.call("wallet_coinbase_onramp", {{"amountUsd", 20}, {"destinationAddress", "a"}, {"network", "n"}}),
            R"(err:{"kind":"server","status":400,"detail":")" + plain + R"("})");
}

TEST_F(WalletCommands, ExportRepliesAsThePageSeesThem) {
  struct Case {
    int status;
    std::string body, answer;
  };
  // The columns follow from the bodies: a missing field is noticed at the closing brace (20), a
  // list at its opening bracket (16), a number at its last digit (24). The extra key of the first
  // reply is dropped before the page sees it.
  for (const auto& c : std::vector<Case>{
           {200, R"({"private_key":"0xk","extra":1})", R"(ok:{"privateKey":"0xk"})"},
           {200, R"({"privateKey":"0xk"})", R"(err:{"kind":"parse","detail":"missing field `private_key` at line 1 column 20"})"},
           {200, R"({"private_key":["0xk"]})", R"(err:{"kind":"parse","detail":"invalid type: sequence, expected a string at line 1 column 16"})"},
           {200, R"({"private_key":123456789})", R"(err:{"kind":"parse","detail":"invalid type: integer, expected a string at line 1 column 24"})"},
           {403, R"({"error":"action token expired"})", R"(err:{"kind":"server","status":403,"detail":"{\"error\":\"action token expired\"}"})"},
       }) {
    fixture.service().script("POST", "/preview/wallet/export", Script::always(json_reply(c.status, c.body)));
    EXPECT_EQ(fixture.call("wallet_export_key", {{"chainType", "solana"}, {"actionToken", "t"}}), c.answer) << c.body;
  }
}

}  // namespace
