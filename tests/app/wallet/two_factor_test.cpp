// Two-factor authentication end to end against the stand-in, which checks real TOTP
// codes: set-up, verification, action tokens guarding the policy and the key export,
// backup codes and switching it off; and no secret of any of it in any log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "app/wallet/wallet_fixture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

const json kEthereum = {{"chainType", "ethereum"}};

// The token is passed on even when it is empty, which is how the tests ask for a guarded action
// without one.
json with_token(const std::string& token) { return {{"chainType", "ethereum"}, {"actionToken", token}}; }

// The service's JSON body ends up as text inside the detail, so its quotes are escaped once more:
// status 403 with "x" gives "detail":"{\"error\":\"x\"}".
std::string server_error(int status, const std::string& error) {
  return R"(err:{"kind":"server","status":)" + std::to_string(status) + R"(,"detail":"{\"error\":\")" + error + R"(\"}"})";
}

// The capture outlives single tests. The fixture member is built before SetUp runs, so the
// clearing also drops whatever its construction logged.
class TwoFactor : public ::testing::Test {
 protected:
  void SetUp() override { test_support::LogCapture::instance().clear(); }
  test_support::WalletFixture fixture;
};

// One long story whose order matters: each step needs the secret, code or token won by an earlier
// one. Every value that must stay private goes into the list below as it appears, and the logs are
// searched for all of them at the end.
TEST_F(TwoFactor, SetUpVerifyGuardAndSwitchOffWithoutASecretInAnyLog) {
  std::vector<std::string> secrets;
  EXPECT_EQ(fixture.call("wallet_2fa_status"),
            R"(ok:{"enabled":false,"method":null,"enabledAt":null,"backupCodesRemaining":null,"totpConfigured":false})");
  // Without two-factor the key stays in the container.
  EXPECT_EQ(fixture.call("wallet_export_key", with_token("")), server_error(403, "two-factor authentication required"));

  const json setup = fixture.answer("wallet_2fa_setup_totp");
  const std::string secret = setup.value("secret", "");
  ASSERT_FALSE(secret.empty()) << setup;
  EXPECT_TRUE(setup.value("uri", "").starts_with("otpauth://totp/")) << setup;
  secrets.insert(secrets.end(), {secret, setup.value("uri", "")});

  // The second argument picks another code for the same secret: with 3 the service refuses it,
  // without it the code is accepted. The refusal leaves the set-up open, so the right code still
  // works afterwards.
  const std::string wrong = test_support::WalletFixture::code(secret, 3);
  EXPECT_EQ(fixture.call("wallet_2fa_verify_totp", {{"code", wrong}}), server_error(400, "invalid verification code"));
  const std::string first = test_support::WalletFixture::code(secret);
  const json verified = fixture.answer("wallet_2fa_verify_totp", {{"code", first}});
  // Fatal, because the rest of the test takes its backup codes from this reply.
  ASSERT_EQ(verified.value("success", false), true) << verified;
  ASSERT_EQ(verified["backupCodes"].size(), 8u);
  for (const auto& backup : verified["backupCodes"]) secrets.push_back(backup.get<std::string>());
  const json status = fixture.answer("wallet_2fa_status");
  EXPECT_EQ(status.value("enabled", false), true);
  EXPECT_EQ(status.value("backupCodesRemaining", 0), 8);

  // The code that confirmed the set-up cannot be played again.
  EXPECT_EQ(fixture.call("wallet_verify_2fa", {{"code", first}}), server_error(400, "invalid verification code"));
  // The first code is spent, so the action needs a different one, which the argument 1 gives.
  const std::string next = test_support::WalletFixture::code(secret, 1);
  const json verify = fixture.answer("wallet_verify_2fa", {{"code", next}});
  const std::string token = verify.value("actionToken", "");
  ASSERT_FALSE(token.empty()) << verify;
  secrets.insert(secrets.end(), {first, next, token});
  // The verification sends the code exactly as given, under its one key.
  EXPECT_EQ(fixture.requests_to("/account/v1/private/2fa/verify-action").back().body, R"({"code":")" + next + R"("})");

  // Now the policy needs a token, and the export exactly that one token.
  EXPECT_EQ(fixture.call("wallet_set_policy", with_token("")), server_error(403, "action token required"));
  EXPECT_EQ(fixture.call("wallet_set_policy", with_token("act_forged")), server_error(403, "unknown action token"));
  // Using the token here does not use it up: the same one exports the key and deletes the policy
  // below.
  EXPECT_EQ(fixture.answer("wallet_set_policy", with_token(token)).value("status", ""), "active");
  const json key = fixture.answer("wallet_export_key", with_token(token));
  const std::string private_key = key.value("privateKey", "");
  ASSERT_TRUE(private_key.starts_with("0x")) << key;
  secrets.push_back(private_key);
  // A good token was used just before, yet a forged one is still refused: an earlier success does
  // not open the export for later calls.
  EXPECT_EQ(fixture.call("wallet_export_key", with_token("act_forged")), server_error(403, "unknown action token"));
  EXPECT_EQ(fixture.call("wallet_delete_policy", with_token(token)), "ok:null");

  // A backup code is good once.
  const std::string backup = verified["backupCodes"][0];
  EXPECT_FALSE(fixture.answer("wallet_verify_2fa", {{"code", backup}}).value("actionToken", "").empty());
  EXPECT_EQ(fixture.call("wallet_verify_2fa", {{"code", backup}}), server_error(400, "invalid verification code"));
  // Replaces the set after one code was spent, and the count is back to eight. The new codes join
  // the private values, and one of them switches two-factor off below.
  const json fresh = fixture.answer("wallet_2fa_regenerate_backup_codes");
  ASSERT_EQ(fresh["backupCodes"].size(), 8u);
  for (const auto& code : fresh["backupCodes"]) secrets.push_back(code.get<std::string>());

  // A refresh on the way repeats the identical code.
  fixture.service().script("DELETE", "/account/v1/private/2fa", Script{{json_reply(401, "")}}.then(json_reply(200, R"({"success":true})")));
  (void)fixture.prepare_refresh();
  const std::string off_code = fresh["backupCodes"][1];
  EXPECT_EQ(fixture.call("wallet_2fa_disable", {{"code", off_code}}), "ok:null");
  const auto disables = fixture.requests_to("/account/v1/private/2fa");
  // The first request met the scripted 401 and the second is its repeat after the refresh. Equal
  // bodies show that the repeat carried the same code.
  ASSERT_EQ(disables.size(), 2u);
  EXPECT_EQ(disables[0].body, disables[1].body);
  EXPECT_EQ(disables[1].body, R"({"code":")" + off_code + R"("})");

  // Searched last, when the log holds the events of every step above, failed ones included.
  for (const auto& value : secrets) EXPECT_FALSE(test_support::logs_mention(value)) << "a secret reached a log";
  // Looks for the first 12 characters as well, since a shortened secret would slip past the search
  // for the whole one.
  EXPECT_FALSE(test_support::logs_mention(secret.substr(0, 12)));
}

// The first half uses the service's real checks, the second scripted replies. A refused attempt
// does not spend a backup code, so the one sent with a leading space still works without it.
TEST_F(TwoFactor, SwitchingOffNeedsAValidCodeAndAnEmptySuccessIsSuccess) {
  const auto enrolled = fixture.enrol();
  EXPECT_EQ(fixture.call("wallet_2fa_disable", {{"code", "000000x"}}), server_error(400, "invalid verification code"));
  EXPECT_EQ(fixture.call("wallet_2fa_disable", {{"code", " " + enrolled.backup_codes[0]}}), server_error(400, "invalid verification code"));
  // The space is still in the request, so the application passes the code on untrimmed and leaves
  // the judgement to the service.
  EXPECT_EQ(fixture.requests_to("/account/v1/private/2fa").back().body, R"({"code":" )" + enrolled.backup_codes[0] + R"("})");
  EXPECT_EQ(fixture.call("wallet_2fa_disable", {{"code", enrolled.backup_codes[0]}}), "ok:null");
  EXPECT_EQ(fixture.answer("wallet_2fa_status").value("enabled", true), false);

  struct Case {
    int status;
    std::string body, answer;
  };
  // Success depends on the status and on the body being JSON or empty, not on what it says: even
  // "success":false with status 200 answers null. Text that is not JSON is a parse error.
  for (const auto& c : std::vector<Case>{{204, "", "ok:null"},
                                         {200, "null", "ok:null"},
                                         {200, R"({"success":false})", "ok:null"},
                                         {200, "ok", R"(err:{"kind":"parse","detail":"expected value at line 1 column 1"})"},
                                         {400, R"({"error":"invalid verification code"})", server_error(400, "invalid verification code")}}) {
    fixture.service().script("DELETE", "/account/v1/private/2fa", Script::always(json_reply(c.status, c.body)));
    EXPECT_EQ(fixture.call("wallet_2fa_disable", {{"code", "123456"}}), c.answer) << c.status << " " << c.body;
  }
}

// Each reply has a private value in or beside a field of the wrong type. A parse error that quoted
// the offending value or the body would carry it to the caller, so the text must contain neither
// the string nor the number.
TEST_F(TwoFactor, AMalformedReplyNeverPutsASecretIntoTheErrorText) {
  const std::string secret_value = "JBFHX9CSUMMI2IFV";
  struct Case {
    std::string method, path, command;
    json args;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{
           {"POST", "/account/v1/private/2fa/totp/setup", "wallet_2fa_setup_totp", json::object(), R"({"secret":")" + secret_value + R"(","uri":7})"},
           {"POST", "/account/v1/private/2fa/totp/setup", "wallet_2fa_setup_totp", json::object(), R"({"secret":7,"uri":")" + secret_value + R"("})"},
           {"POST", "/account/v1/private/2fa/totp/verify-setup", "wallet_2fa_verify_totp", {{"code", "1"}}, R"({"success":")" + secret_value + R"(","backup_codes":[]})"},
           {"POST", "/account/v1/private/2fa/verify-action", "wallet_verify_2fa", {{"code", "1"}}, R"({"action_token":)" + std::string("4242424242") + "}"},
           {"POST", "/account/v1/private/2fa/backup-codes", "wallet_2fa_regenerate_backup_codes", json::object(), R"({"backup_codes":[4242424242]})"},
           {"POST", "/preview/wallet/export", "wallet_export_key", with_token("t"), R"({"private_key":4242424242})"},
       }) {
    // Status 200 makes the decoding of the body the one thing that can fail.
    fixture.service().script(c.method, c.path, Script::always(json_reply(200, c.body)));
    const std::string got = fixture.call(c.command, c.args);
    EXPECT_TRUE(got.starts_with(R"(err:{"kind":"parse")")) << got;
    EXPECT_EQ(got.find(secret_value), std::string::npos) << got;
    EXPECT_EQ(got.find("4242424242"), std::string::npos) << got;
  }
}

// A code sent as a number is refused before any request is made. The message names the argument,
// the command and the type found, but leaves out the value, since that may be a real code or
// token.
TEST_F(TwoFactor, AnArgumentOfTheWrongTypeIsNamedButNeverQuoted) {
  struct Case {
    std::string command;
    json args;
    std::string answer;
  };
  // The whole message is a JSON string after "err:", unlike the errors with a kind, which are
  // objects.
  const auto refused = [](const std::string& key, const std::string& command, const std::string& reason) {
    return "err:\"invalid args `" + key + "` for command `" + command + "`: " + reason + "\"";
  };
  for (const auto& c : std::vector<Case>{
           {"wallet_verify_2fa", {{"code", 482913}},
            refused("code", "wallet_verify_2fa", "invalid type: integer, expected a string")},
           {"wallet_2fa_verify_totp", {{"code", 482913.0}},
            refused("code", "wallet_2fa_verify_totp", "invalid type: floating point, expected a string")},
           {"wallet_2fa_disable", {{"code", -482913}},
            refused("code", "wallet_2fa_disable", "invalid type: integer, expected a string")},
           {"wallet_set_policy", {{"chainType", "ethereum"}, {"actionToken", 4242424242}},
            refused("actionToken", "wallet_set_policy", "invalid type: integer, expected a string")},
           {"wallet_export_key", {{"chainType", "ethereum"}, {"actionToken", true}},
            refused("actionToken", "wallet_export_key", "invalid type: boolean, expected a string")},
       }) {
    EXPECT_EQ(fixture.call(c.command, c.args), c.answer) << c.command;
  }
  // The zero counts show that the refusal came from the application itself and that nothing
  // reached the service.
  EXPECT_EQ(fixture.count("POST", "/account/v1/private/2fa/verify-action"), 0u);
  EXPECT_EQ(fixture.count("POST", "/preview/wallet/export"), 0u);
  EXPECT_EQ(fixture.count("PUT", "/ai/api/cloud/containers/wallet/policy"), 0u);
}

// Passes a lifetime of zero seconds to the fixture, so an action token has run out by the time it
// is used.
class ShortLivedTokens : public ::testing::Test {
 protected:
  test_support::WalletFixture fixture{std::chrono::seconds(0)};
};

TEST_F(ShortLivedTokens, AnExpiredActionTokenExportsNothing) {
  const auto enrolled = fixture.enrol();
  // The verification itself still succeeds and hands out a token; its age matters only when it is
  // spent.
  const std::string token = fixture.answer("wallet_verify_2fa", {{"code", enrolled.backup_codes[0]}}).value("actionToken", "");
  ASSERT_FALSE(token.empty());
  // An expired token is told apart from an unknown one by its message, and the policy refuses it
  // just as the export does.
  EXPECT_EQ(fixture.call("wallet_export_key", with_token(token)), server_error(403, "action token expired"));
  EXPECT_EQ(fixture.call("wallet_set_policy", with_token(token)), server_error(403, "action token expired"));
}

}  // namespace
