// How each reply of the wallet, two-factor and routing-rules services is read and what
// the page receives of it: one table per record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/answer.h"
#include "app/wallet/cadenzo_rules.h"
#include "app/wallet/two_factor.h"
#include "app/wallet/wallet_addresses.h"
#include "app/wallet/wallet_export_key.h"
#include "app/wallet/wallet_onramp.h"
#include "app/wallet/wallet_policy.h"
#include "app/wallet/wallet_portfolio.h"

namespace {

using namespace app::wallet;

// One row of a table: the text a service replies with, and what reading it must lead to.
struct RecordCase {
  std::string body;
  std::string answer;  // "ok:" and the page's JSON (whole, or its start), or the start of "err:" and the message
};

// Reads each body as a Record and turns the outcome into one line of text: the JSON made for the
// page after ok:, or the reader's message after err:. Success and failure can thus share a table,
// and a case that goes the wrong way shows both texts.
template <class Record>
void expect_reads(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) {
    auto record = base::json::read_text<Record>(c.body);
    const std::string got = record ? "ok:" + app::commands::to_page(*record).dump() : "err:" + record.error().message();
    // A whole JSON value after ok: must match exactly. One that is broken off, such as
    // ok:{"tokens":[{"chainId":"eth", is not valid JSON and is compared as a beginning, like the
    // err: answers. A bare err: accepts any failure.
    if (c.answer.starts_with("ok:") && nlohmann::json::accept(c.answer.substr(3))) {
      EXPECT_EQ(got, c.answer) << c.body;
    } else {
      EXPECT_TRUE(got.starts_with(c.answer)) << c.body << " → " << got;
    }
  }
}

TEST(WalletRecords, Addresses) {
  // The keys x and y are unknown and are dropped. A wallet without a status and one with a null
  // status look the same to the page, and the wallets keep their order. The service's key is
  // container_id: containerId counts as unknown, so the field is reported missing. A repeated key
  // is refused, so neither value silently wins.
  expect_reads<WalletsResponse>({
      {R"({"container_id":"c","user_id":"u","wallets":[]})", R"(ok:{"containerId":"c","userId":"u","wallets":[]})"},
      {R"({"container_id":"c","user_id":"u","x":1,"wallets":[{"chain_type":"ethereum","wallet_address":"0x1","y":2},)"
       R"({"chain_type":"solana","wallet_address":"S","status":null},{"chain_type":"ethereum","wallet_address":"0x2","status":"active"}]})",
       R"(ok:{"containerId":"c","userId":"u","wallets":[{"chainType":"ethereum","walletAddress":"0x1","status":null},)"
       R"({"chainType":"solana","walletAddress":"S","status":null},{"chainType":"ethereum","walletAddress":"0x2","status":"active"}]})"},
      {R"({"container_id":"c","user_id":"u","wallets":[{"wallet_address":"0x1"}]})", "err:missing field `chain_type`"},
      {R"({"container_id":"c","user_id":null,"wallets":[]})", "err:invalid type: null, expected a string"},
      {R"({"containerId":"c","user_id":"u","wallets":[]})", "err:missing field `container_id`"},
      {R"({"container_id":"c","container_id":"d","user_id":"u","wallets":[]})", "err:duplicate field `container_id`"},
  });
}

TEST(WalletRecords, PortfoliosKeepTheServicesNumbers) {
  // Whole numbers stay whole, 12 and not 12.0, while 12.10 reaches the page as 12.1. A logo_url
  // that is null fails just as an absent one does, so neither is passed on as null.
  expect_reads<EvmPortfolioResponse>({
      {R"({"total_usd_value":0,"chain_list":[]})", R"(ok:{"totalUsdValue":0,"chainList":[]})"},
      {R"({"total_usd_value":12,"chain_list":[{"id":"eth","name":"Ethereum","logo_url":"l","usd_value":12.10,"more":{}}]})",
       R"(ok:{"totalUsdValue":12,"chainList":[{"id":"eth","name":"Ethereum","logoUrl":"l","usdValue":12.1}]})"},
      {R"({"total_usd_value":1,"chain_list":[{"id":"eth","name":"E","logo_url":null,"usd_value":1}]})", "err:invalid type: null"},
      {R"({"total_usd_value":1,"chain_list":[{"id":"eth","name":"E","usd_value":1}]})", "err:missing field `logo_url`"},
      {R"({"total_usd_value":"1","chain_list":[]})", "err:invalid type: string, expected a number"},
      {"", "err:"},
  });
  // Left without its closing brace on purpose: each case either closes it or first adds further
  // fields. It already has a price, which is why adding another makes the duplicate case.
  const std::string token = R"({"chain_id":"eth","address":"0x0","symbol":"ETH","name":"Ether","logo_url":"l","usd_value":1,"amount":0.400166666666666666667,"price":3000)";
  // decimals and is_native may be absent or null, and both give null. When decimals is present it
  // must be a whole number from 0 to 4294967295, so 4294967296, one more, is refused, as are -1,
  // 18.5 and the string "18".
  expect_reads<EvmTokensResponse>({
      {R"({"tokens":[]})", R"(ok:{"tokens":[]})"},
      {R"({"tokens":[)" + token + "}]}",
       R"(ok:{"tokens":[{"chainId":"eth","address":"0x0","symbol":"ETH","name":"Ether","logoUrl":"l","usdValue":1,"amount":0.40016666666666667,"price":3000,"decimals":null,"isNative":null}]})"},
      {R"({"tokens":[)" + token + R"(,"decimals":null,"is_native":null}]})", R"(ok:{"tokens":[{"chainId":"eth",)"},
      {R"({"tokens":[)" + token + R"(,"decimals":18,"is_native":true}]})",
       R"(ok:{"tokens":[{"chainId":"eth","address":"0x0","symbol":"ETH","name":"Ether","logoUrl":"l","usdValue":1,"amount":0.40016666666666667,"price":3000,"decimals":18,"isNative":true}]})"},
      {R"({"tokens":[)" + token + R"(,"decimals":18.5}]})", "err:invalid type: floating point `18.5`, expected u32"},
      {R"({"tokens":[)" + token + R"(,"decimals":-1}]})", "err:invalid value: integer `-1`, expected u32"},
      {R"({"tokens":[)" + token + R"(,"decimals":"18"}]})", "err:invalid type: string"},
      {R"({"tokens":[)" + token + R"(,"decimals":4294967296}]})", "err:invalid value: integer `4294967296`, expected u32"},
      {R"({"tokens":[)" + token + R"(,"is_native":"yes"}]})", "err:invalid type: string"},
      {R"({"tokens":[)" + token + R"(,"price":1}]})", "err:duplicate field `price`"},
  });
  // These items carry a balance where the EVM tokens carry an amount, and it is required. The
  // figures fit together: 0.5875 × 150 = 88.125.
  expect_reads<SvmPortfolioResponse>({
      {R"({"total_usd_value":88.125,"items":[{"address":"a","symbol":"SOL","name":"Solana","logo_url":"l","usd_value":88.125,"balance":0.5875,"price":150}]})",
       R"(ok:{"totalUsdValue":88.125,"items":[{"address":"a","symbol":"SOL","name":"Solana","logoUrl":"l","usdValue":88.125,"balance":0.5875,"price":150}]})"},
      {R"({"total_usd_value":1,"items":[{"address":"a","symbol":"S","name":"n","logo_url":"l","usd_value":1,"price":1}]})",
       "err:missing field `balance`"},
      {R"({"total_usd_value":1})", "err:missing field `items`"},
  });
  // The literal itself is what the backend holds, digits beyond a double's included.
  auto tokens = base::json::read_text<EvmTokensResponse>(R"({"tokens":[)" + token + "}]}");
  // Stops the test if reading failed, as the next line looks into the record.
  ASSERT_TRUE(tokens);
  // The record holds the number as the text it was sent as. The shorter 0.40016666666666667 in the
  // table above appears when the record is written for the page, so code that needs the full
  // digits must use this text.
  EXPECT_EQ(tokens->tokens.at(0).amount.text, "0.400166666666666666667");
}

TEST(WalletRecords, PolicyExportAndOnramp) {
  // rules must be present but may hold any of the shapes here: null, a list or an object, handed
  // on unchanged. policy_id is optional, so the misspelt policyId is dropped as unknown and the
  // page gets null instead of an error.
  expect_reads<WalletPolicyStatus>({
      {R"({"enabled":true,"rules":null,"chain_type":"ethereum"})",
       R"(ok:{"enabled":true,"policyId":null,"name":null,"rules":null,"machineId":null,"chainType":"ethereum"})"},
      {R"({"enabled":false,"policy_id":"p","name":"n","rules":[{"a":1}],"machine_id":"m","chain_type":"solana"})",
       R"(ok:{"enabled":false,"policyId":"p","name":"n","rules":[{"a":1}],"machineId":"m","chainType":"solana"})"},
      {R"({"enabled":true,"policyId":"p","rules":{},"chain_type":"e"})",
       R"(ok:{"enabled":true,"policyId":null,"name":null,"rules":{},"machineId":null,"chainType":"e"})"},
      {R"({"enabled":true,"chain_type":"e"})", "err:missing field `rules`"},
      {R"({"rules":[],"chain_type":"e"})", "err:missing field `enabled`"},
      {"null", "err:invalid type: null"},
      {"", "err:"},
  });
  // Here policy_id is required, while the status record above does without it.
  expect_reads<PolicyUpdateResponse>({
      {R"({"status":"active","policy_id":"p","rules":[]})", R"(ok:{"status":"active","policyId":"p","rules":[]})"},
      {R"({"status":"active","rules":[]})", "err:missing field `policy_id`"},
  });
  // The camel-case spelling is what the page receives, not what the service may send, so
  // privateKey in a reply leaves private_key missing.
  expect_reads<ExportKeyResponse>({
      {R"({"private_key":"0xabc","chain":"e"})", R"(ok:{"privateKey":"0xabc"})"},
      {R"({"privateKey":"0xabc"})", "err:missing field `private_key`"},
      {R"({"private_key":7})", "err:invalid type: integer"},
      {R"({"private_key":"a","private_key":"b"})", "err:duplicate field `private_key`"},
  });
  // A quote may be absent, null, a number or an object. An object comes out with its keys sorted,
  // fee and b as b and fee, and its string "1.20" untouched. Reading does not judge the address,
  // so "u" is taken here; whether the browser may open it is decided in the on-ramp command.
  expect_reads<CoinbaseOnrampResponse>({
      {R"({"onramp_url":"https://pay.example/x"})", R"(ok:{"onrampUrl":"https://pay.example/x","quote":null})"},
      {R"({"onramp_url":"","quote":null})", R"(ok:{"onrampUrl":"","quote":null})"},
      {R"({"onramp_url":"u","quote":{"fee":"1.20","b":[1]}})", R"(ok:{"onrampUrl":"u","quote":{"b":[1],"fee":"1.20"}})"},
      {R"({"onramp_url":"u","quote":3})", R"(ok:{"onrampUrl":"u","quote":3})"},
      {R"({"quote":{}})", "err:missing field `onramp_url`"},
      {R"({"onramp_url":5})", "err:invalid type: integer"},
  });
}

TEST(WalletRecords, TwoFactor) {
  // Everything but enabled is optional. The count of backup codes must fit 32 signed bits:
  // 2147483648 is one more than the largest, 2147483647. enabledAt is not accepted in place of
  // enabled_at, so the page gets null for it.
  expect_reads<TwoFaStatusResponse>({
      {R"({"enabled":false})",
       R"(ok:{"enabled":false,"method":null,"enabledAt":null,"backupCodesRemaining":null,"totpConfigured":null})"},
      {R"({"enabled":true,"method":"totp","enabled_at":"2026-01-01","backup_codes_remaining":7,"totp_configured":true})",
       R"(ok:{"enabled":true,"method":"totp","enabledAt":"2026-01-01","backupCodesRemaining":7,"totpConfigured":true})"},
      {R"({"enabled":true,"enabledAt":"2026"})", R"(ok:{"enabled":true,"method":null,"enabledAt":null,)"},
      {R"({"method":"totp"})", "err:missing field `enabled`"},
      {R"({"enabled":true,"backup_codes_remaining":2147483648})", "err:invalid value: integer `2147483648`, expected i32"},
      {R"({"enabled":true,"backup_codes_remaining":1.5})", "err:invalid type: floating point"},
      {R"({"enabled":true,"enabled":false})", "err:duplicate field `enabled`"},
  });
  // Both fields are required, and null does not stand in for a string.
  expect_reads<TotpSetupResponse>({
      {R"({"secret":"JBSWY3DP","uri":"otpauth://totp/K:u?secret=JBSWY3DP"})",
       R"(ok:{"secret":"JBSWY3DP","uri":"otpauth://totp/K:u?secret=JBSWY3DP"})"},
      {R"({"secret":"JBSWY3DP"})", "err:missing field `uri`"},
      {R"({"secret":null,"uri":"u"})", "err:invalid type: null"},
  });
  // The codes may come as backup_codes or backupCodes, but not as both: the two spellings fill one
  // field, so the second is a duplicate, even with equal values. When neither is there the message
  // uses backup_codes. A success of false does not prevent reading, so the caller has to look at
  // it.
  expect_reads<TotpVerifySetupResponse>({
      {R"({"success":false,"backup_codes":["A1","B2"]})", R"(ok:{"success":false,"backupCodes":["A1","B2"]})"},
      {R"({"success":true,"backupCodes":[]})", R"(ok:{"success":true,"backupCodes":[]})"},
      {R"({"success":true,"backup_codes":[],"backupCodes":[]})", "err:duplicate field `backupCodes`"},
      {R"({"success":true})", "err:missing field `backup_codes`"},
      {R"({"success":true,"backup_codes":[12345678]})", "err:invalid type: integer"},
  });
  // The same two spellings are accepted for the action token. The duplicate is reported under the
  // spelling that came second, here action_token.
  expect_reads<TwoFaVerifyResponse>({
      {R"({"action_token":"t"})", R"(ok:{"actionToken":"t"})"},
      {R"({"actionToken":"t"})", R"(ok:{"actionToken":"t"})"},
      {R"({"actionToken":"t","action_token":"t"})", "err:duplicate field `action_token`"},
      {R"({"action_token":null})", "err:invalid type: null"},
  });
  // An empty object is an error and not an empty list of codes.
  expect_reads<RegenerateBackupCodesResponse>({
      {R"({"backupCodes":["X"]})", R"(ok:{"backupCodes":["X"]})"},
      {R"({})", "err:missing field `backup_codes`"},
  });
}

TEST(WalletRecords, RoutingRules) {
  // A complete object, closing brace included, so the cases place it as a value and close the
  // outer object themselves. It has no timestamp, which the page then receives as null.
  const std::string note = R"({"language":"en","summary":"s"})";
  // current_hash may be missing or null, and the page gets null for both. release_note has to be
  // an object with a summary, though that summary may be empty. latestHash is not taken for
  // latest_hash.
  expect_reads<RulesStatusResponse>({
      {R"({"latest_hash":"l","needs_attention":true,"dismissed":false,"release_note":)" + note + "}",
       R"(ok:{"currentHash":null,"latestHash":"l","needsAttention":true,"dismissed":false,"releaseNote":{"timestamp":null,"language":"en","summary":"s"}})"},
      {R"({"current_hash":null,"latest_hash":"l","needs_attention":false,"dismissed":true,"release_note":{"timestamp":"t","language":"en","summary":""}})",
       R"(ok:{"currentHash":null,"latestHash":"l","needsAttention":false,"dismissed":true,"releaseNote":{"timestamp":"t","language":"en","summary":""}})"},
      {R"({"latest_hash":"l","needs_attention":true,"dismissed":false})", "err:missing field `release_note`"},
      {R"({"latest_hash":"l","needs_attention":true,"dismissed":false,"release_note":null})", "err:invalid type: null"},
      {R"({"latest_hash":"l","needs_attention":true,"dismissed":false,"release_note":{"language":"en"}})", "err:missing field `summary`"},
      {R"({"latestHash":"l","needs_attention":true,"dismissed":false,"release_note":)" + note + "}", "err:missing field `latest_hash`"},
  });
  // Unlike in the status record, leaving out current_hash is an error here. archivedTo is null
  // when the reply does not mention it, so the page finds the key in either case.
  expect_reads<ReplaceRulesResponse>({
      {R"({"success":true,"no_change":false,"current_hash":"c","latest_hash":"l","applied_release":)" + note + "}",
       R"(ok:{"success":true,"noChange":false,"currentHash":"c","latestHash":"l","archivedTo":null,"appliedRelease":{"timestamp":null,"language":"en","summary":"s"}})"},
      {R"({"success":true,"no_change":false,"latest_hash":"l","applied_release":)" + note + "}", "err:missing field `current_hash`"},
  });
}

}  // namespace
