// The frame every wallet, two-factor and routing-rules command shares: the container
// lookup, the three roads' error records, header values and query encoding.
#include "app/wallet/wallet_frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/session/session_access.h"
#include "app/wallet/two_factor.h"
#include "app/wallet/wallet_fixture.h"
#include "app/wallet/wallet_portfolio.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

// What these replies carry is secret: a reply that does not decode is reported by the
// field it broke and what that field takes, never by what the reply held there.
TEST(WalletFrame, ARefusedReplyNamesTheFieldAndNothingItHeld) {
  using app::wallet::decode_reply;
  // Each outcome has its own record type, hence the generic lambda. A reply that decodes becomes
  // "decoded" and an error of another kind becomes its own text, so either shows up as a plain
  // mismatch in the table.
  const auto detail = [](const auto& outcome) {
    if (outcome) return std::string("decoded");
    const auto* parse = std::get_if<app::identity::ChatHttpError::Parse>(&outcome.error().value);
    return parse != nullptr ? parse->detail : outcome.error().text();
  };
  struct Case {
    std::string detail, wanted;
  };
  // The plain reader quotes an offending number in its message, such as `-1`; here the number must
  // be gone while type and position stay. The second case hides an escaped quote and the words ",
  // expected" inside the value, so removing it by searching for those marks would leave part of it
  // behind. Its column, 29, counts the backslash too: the value runs from column 12 to its closing
  // quote.
  for (const auto& c : std::vector<Case>{
           {detail(decode_reply<app::wallet::TwoFaStatusResponse>(R"({"enabled":"JBSWY3DP"})")),
            "invalid type: string, expected a boolean at line 1 column 21"},
           {detail(decode_reply<app::wallet::TwoFaStatusResponse>(R"({"enabled":"a\"b, expected x"})")),
            "invalid type: string, expected a boolean at line 1 column 29"},
           {detail(decode_reply<app::wallet::TotpSetupResponse>(R"({"uri":"u","secret":12345678})")),
            "invalid type: integer, expected a string at line 1 column 28"},
           {detail(decode_reply<app::wallet::TwoFaStatusResponse>(
                R"({"enabled":true,"method":"totp","enabled_at":null,"backup_codes_remaining":-1.5})")),
            "invalid type: floating point, expected i32 at line 1 column 79"},
           {detail(decode_reply<app::wallet::EvmTokensResponse>(
                R"({"tokens":[{"chain_id":"c","address":"a","symbol":"s","name":"n","logo_url":"l","usd_value":1,"amount":1,"price":1,"decimals":-7}]})")),
            "invalid value: integer, expected u32 at line 1 column 128"},
           {detail(decode_reply<app::wallet::RegenerateBackupCodesResponse>(R"({"backup_codes":["A1B2C3D4",42424242]})")),
            "invalid type: integer, expected a string at line 1 column 36"},
       }) {
    EXPECT_EQ(c.detail, c.wanted);
  }
}

class Frame : public ::testing::Test {
 protected:
  // Built anew for each test. The tests here sign out, replace the stored container id and poison
  // the store lock, and none of that may reach the next one.
  test_support::WalletFixture fixture;
};

// Every command that needs the container id, with arguments, and the path it calls.
struct ContainerCommand {
  std::string name;
  json args;
  std::string path;
};
// The arguments are complete, so no command stops at the argument check before it gets to the
// container lookup. The three policy commands share one path and differ in method. A new command
// that needs the container id belongs in this table to be covered by the session, lock and empty
// id tests.
const std::vector<ContainerCommand> kContainerCommands = {
    {"wallet_get_addresses", json::object(), "/ai/api/cloud/containers/wallets"},
    {"wallet_get_evm_portfolio", json::object(), "/ai/api/cloud/containers/portfolio/evm"},
    {"wallet_get_evm_tokens", {{"chainId", "eth"}}, "/ai/api/cloud/containers/portfolio/evm/tokens"},
    {"wallet_get_svm_portfolio", json::object(), "/ai/api/cloud/containers/portfolio/svm"},
    {"wallet_get_policy", {{"chainType", "ethereum"}}, "/ai/api/cloud/containers/wallet/policy"},
    {"wallet_set_policy", {{"chainType", "ethereum"}, {"actionToken", ""}}, "/ai/api/cloud/containers/wallet/policy"},
    {"wallet_delete_policy", {{"chainType", "ethereum"}, {"actionToken", ""}}, "/ai/api/cloud/containers/wallet/policy"},
    {"wallet_export_key", {{"chainType", "ethereum"}, {"actionToken", ""}}, "/preview/wallet/export"},
    {"cadenzo_rules_status", json::object(), "/preview/api/smart-routing/rules-status"},
    {"cadenzo_rules_dismiss", json::object(), "/preview/api/smart-routing/dismiss"},
    {"cadenzo_rules_replace", json::object(), "/preview/api/smart-routing/replace-with-default"},
};

TEST_F(Frame, WithoutASessionTheContainerCommandsAnswerAtOnceAndQuietly) {
  // Pairing comes first because a missing session counts as an expired one when the tool is
  // paired. It gives the check for no event its meaning: the container commands stay quiet even
  // where another command would report.
  fixture.session().pair_tool();
  fixture.sign_out();
  for (const auto& command : kContainerCommands) {
    EXPECT_EQ(fixture.call(command.name, command.args), R"(err:{"kind":"auth_required"})") << command.name;
    EXPECT_TRUE(fixture.requests_to(command.path).empty()) << command.name;
  }
  // Has to be read before the two-factor call below, which raises this very event.
  EXPECT_TRUE(fixture.session().events("sso:expired").empty());
  // The two-factor and on-ramp commands go through the refresh wrapper's no-session step:
  // with the tool paired that is an expired session.
  EXPECT_EQ(fixture.call("wallet_2fa_status"), R"(err:{"kind":"auth_required"})");
  // The event is waited for, not read straight after the call, so the test does not depend on it
  // having arrived by then.
  ASSERT_TRUE(fixture.session().wait_for_events("sso:expired"));
  EXPECT_EQ(fixture.session().events("sso:expired").front(), (json{{"reason", "session_expired"}}));
}

TEST_F(Frame, APoisonedStoreLockIsANetworkErrorBeforeAnyRequest) {
  auto state = fixture.session().app().state<app::AppState>();
  ASSERT_TRUE(state);
  try {
    (void)(*state)->store->with_connection([](app::store::sqlite::Connection&) -> std::expected<void, app::store::StoreError> {
      // The exception leaves the callback while the store's lock is held, which marks the lock as
      // poisoned. It is caught just outside, and the commands that follow meet the poisoned lock.
      throw std::runtime_error("a task failed while holding the store");
    });
  } catch (const std::runtime_error&) {
  }
  for (const auto& command : kContainerCommands) {
    EXPECT_EQ(fixture.call(command.name, command.args), R"(err:{"kind":"network","detail":"store lock"})") << command.name;
  }
  // Looks at the whole request list, not at single paths, so a token refresh or any other call
  // would fail it too.
  EXPECT_TRUE(fixture.service().requests().empty());
}

TEST_F(Frame, AnEmptyContainerIdIsSentEmpty) {
  // An empty id is a stored value, not a missing one: the commands go on and send it as it is.
  fixture.store_container("");
  for (const auto& command : kContainerCommands) (void)fixture.call(command.name, command.args);
  for (const auto& command : kContainerCommands) {
    const auto sent = fixture.requests_to(command.path);
    ASSERT_FALSE(sent.empty()) << command.name;
    const auto& request = sent.back();
    // The id travels in one of three places: a header on the /preview routes, the query of a GET,
    // or the JSON body of the other methods.
    if (command.path.starts_with("/preview")) {
      EXPECT_TRUE(std::ranges::any_of(request.headers, [](const auto& h) { return h.first == "fly-force-instance-id" && h.second.empty(); }))
          << command.name;
    } else if (request.method == "GET") {
      const std::string opening = "?container_id=";
      const auto at = request.target.find(opening);
      ASSERT_NE(at, std::string::npos) << request.target;
      const auto after = at + opening.size();
      // The value is empty when the query ends right after the equals sign or goes straight on
      // with the next key. Anything else there would be a value.
      EXPECT_TRUE(after == request.target.size() || request.target[after] == '&') << request.target;
    } else {
      // The fallback "?" keeps a missing key apart from an empty one; with "" as the fallback both
      // would pass.
      EXPECT_EQ(json::parse(request.body).value("container_id", "?"), "") << command.name;
    }
  }
}

TEST_F(Frame, QueryValuesAreEncodedAndKeepTheirTwoKeys) {
  (void)fixture.call("wallet_get_policy", {{"chainType", "a&chain_type=b c"}});
  (void)fixture.call("wallet_get_evm_tokens", {{"chainId", "1&container_id=x"}});
  // Unencoded, the value "a&chain_type=b c" would add a second chain_type to the query. Encoded, &
  // becomes %26, = becomes %3D and the space %20, so the service sees the two intended keys.
  EXPECT_EQ(fixture.requests_to("/ai/api/cloud/containers/wallet/policy").back().target,
            "/ai/api/cloud/containers/wallet/policy?container_id=ctr_1&chain_type=a%26chain_type%3Db%20c");
  EXPECT_EQ(fixture.requests_to("/ai/api/cloud/containers/portfolio/evm/tokens").back().target,
            "/ai/api/cloud/containers/portfolio/evm/tokens?container_id=ctr_1&chain_id=1%26container_id%3Dx");
}

TEST_F(Frame, ServerErrorsCarryTheWholeBodyOnRoadAAndItsStartOnTheOthers) {
  // Longer than 512 characters, so a shortened detail differs from a whole one. It is made of a
  // letter that needs no escaping, which lets the expected text be put together by plain joining.
  const std::string body(2000, 'x');
  struct Road {
    std::string method, path, command;
    json args;
    std::size_t detail_chars;
  };
  for (const auto& road : std::vector<Road>{
           {"GET", "/account/v1/private/2fa/status", "wallet_2fa_status", json::object(), 2000},
           {"POST", "/preview/wallet/export", "wallet_export_key", {{"chainType", "solana"}, {"actionToken", "t"}}, 2000},
           {"GET", "/ai/api/cloud/containers/wallets", "wallet_get_addresses", json::object(), 512},
           {"GET", "/preview/api/smart-routing/rules-status", "cadenzo_rules_status", json::object(), 512},
       }) {
    fixture.service().script(road.method, road.path, Script::always(json_reply(500, body)));
    // For a limit of 2000 substr returns the whole body; for 512 it returns the first 512
    // characters, with no mark that something was cut.
    EXPECT_EQ(fixture.call(road.command, road.args),
              R"(err:{"kind":"server","status":500,"detail":")" + body.substr(0, road.detail_chars) + R"("})")
        << road.command;
  }
}

TEST_F(Frame, ASecond401AfterOneRefreshIsTheAnswerAndTheRetryIsIdentical) {
  // The 401 is permanent, so the retry fails as well. That shows the command gives up after one
  // refresh and does not loop.
  fixture.service().script("POST", "/preview/wallet/export", Script::always(json_reply(401, "")));
  // Must come before the call: it readies the refresh and returns the token that the retry is
  // expected to carry.
  const std::string fresh = fixture.prepare_refresh();
  EXPECT_EQ(fixture.call("wallet_export_key", {{"chainType", "solana"}, {"actionToken", "tok_1"}}),
            R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(fixture.requests_to("/account/v1/auth/cli-refresh").size(), 1u);
  const auto sent = fixture.requests_to("/preview/wallet/export");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  // The body holds the chain alone. The action token and the container id travel in headers, which
  // is why both are checked on each of the two requests below.
  EXPECT_EQ(sent[0].body, R"({"chain_type":"solana"})");
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
  for (const auto& request : sent) {
    EXPECT_EQ(header_of(request, "X-Action-Token"), "tok_1");
    EXPECT_EQ(header_of(request, "fly-force-instance-id"), "ctr_1");
  }
}

TEST_F(Frame, HeaderValuesWithControlCharactersAreRefusedBeforeSending) {
  // The length 4 is needed for the value with a zero byte, since a string built from the bare
  // literal would end at "to". Besides line breaks the list holds a tab, a delete character and an
  // escape character, so the rule covers more than header splitting.
  for (const std::string& bad : {std::string("tok\r\nX-Injected: 1"), std::string("tok\n"), std::string("to\0k", 4),
                                std::string("tok\x7f"), std::string("tok\t1"), std::string("\x1b[0m")}) {
    for (const std::string command : {"wallet_set_policy", "wallet_delete_policy", "wallet_export_key"}) {
      // The message names the header and leaves out its value, which is a secret.
      EXPECT_EQ(fixture.call(command, {{"chainType", "ethereum"}, {"actionToken", bad}}),
                R"(err:{"kind":"network","detail":"refused: header X-Action-Token holds a control character"})")
          << command;
    }
  }
  // The container id travels in a header too.
  fixture.store_container("ctr_1\r\nX-Injected: 1");
  // The action token is harmless this time, so the refusal can come from the container id alone.
  EXPECT_EQ(fixture.call("wallet_export_key", {{"chainType", "ethereum"}, {"actionToken", "t"}}),
            R"(err:{"kind":"network","detail":"refused: header fly-force-instance-id holds a control character"})");
  EXPECT_EQ(fixture.call("cadenzo_rules_status"),
            R"(err:{"kind":"network","detail":"refused: header fly-force-instance-id holds a control character"})");
  // An error answer does not prove that nothing was sent, so the three paths are checked for
  // having received no request.
  EXPECT_TRUE(fixture.requests_to("/ai/api/cloud/containers/wallet/policy").empty());
  EXPECT_TRUE(fixture.requests_to("/preview/wallet/export").empty());
  EXPECT_TRUE(fixture.requests_to("/preview/api/smart-routing/rules-status").empty());
}

TEST_F(Frame, RoadAHeadersComeInTheirOrder) {
  (void)fixture.call("wallet_export_key", {{"chainType", "ethereum"}, {"actionToken", ""}});
  const auto sent = fixture.requests_to("/preview/wallet/export");
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : sent[0].headers) {
    // Host and Content-Length are left out of the comparison, so their presence and place are not
    // pinned.
    if (name != "Host" && name != "Content-Length") names.push_back(name);
  }
  // The order is part of the check, as vectors compare element by element. X-Action-Token is in
  // the list although its value is empty, so the header is sent in any case.
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "X-Action-Token", "fly-force-instance-id", "Accept",
                                             "Content-Type"}));
  EXPECT_EQ(header_of(sent[0], "X-Action-Token"), "");
  EXPECT_EQ(header_of(sent[0], "Accept"), "*/*");
}

}  // namespace
