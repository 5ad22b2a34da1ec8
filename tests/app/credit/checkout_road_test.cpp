// The card top-up road against the stand-in's working credit service: the checkout is
// opened from the command, paid on the stand-in's page, and its return link is only a
// reason to ask the service; the balance is what the service says. Also the crypto
// deposit the stand-in books for a transfer hash, and its scripted gift codes and faults.
#include <gtest/gtest.h>

#include <string>

#include "app/agent_config/agent_config_fixture.h"
#include "app/credit/http.h"
#include "app/credit/tx_status.h"
#include "app/deeplink/dispatch.h"
#include "base/http.h"
#include "base/time.h"
#include "devservice/credit_routes.h"
#include "devservice/test_jwt.h"

namespace {

using json = platform::Json;

// Each test gets a fixture of its own, so bookings, used gift codes and balances do not carry over
// from one test to another.
class CheckoutRoad : public ::testing::Test {
 protected:
  // The routes and the link listener must be in place before a test asks for a balance or opens a
  // link.
  void SetUp() override {
    devservice::install_credit_routes(fixture.service());
    app::deeplink::listen_for_deep_links(fixture.session().app());
  }

  // Falls back to -1, so an answer without a balance, such as an error, is not taken for an empty
  // account.
  double balance() {
    const json answer = fixture.answer("credit_balance");
    return answer.value("creditBalance", -1.0);
  }

  test_support::AgentConfigFixture fixture;
};

// Goes through a top-up in order: a forged link, a new session, the payment, the real link and the
// booking. The balance is read after the forged link and again at the end, so a credit given on
// the word of a link alone would show.
TEST_F(CheckoutRoad, APaidCheckoutIsCreditedByTheServiceNotByItsReturnLink) {
  ASSERT_EQ(balance(), 0.0);

  // A forged return link: the page is told to check, and the service knows of no payment.
  fixture.session().harness().open_urls({"kestrelon://credit-return?status=success&session_id=cs_forged"});
  ASSERT_TRUE(fixture.session().wait_for_events("credit:result"));
  // The forged id reaches the service and comes back as a 404, with the service's own JSON kept as
  // text in detail.
  EXPECT_EQ(fixture.answer("credit_tx_status", {{"txHash", "cs_forged"}}),
            json({{"error", {{"kind", "server"}, {"status", 404}, {"detail", R"({"error":"no such transaction"})"}}}}));
  EXPECT_EQ(balance(), 0.0);

  // The service puts the session id in place of {CHECKOUT_SESSION_ID}, while the checkout value
  // passes through unchanged. Both are looked for in the return link below.
  const json page = fixture.answer(
      "credit_stripe_create_session",
      {{"amountUsd", 25},
       {"successUrl", "kestrelon://credit-return?status=success&session_id={CHECKOUT_SESSION_ID}&checkout=c0ffee"},
       {"cancelUrl", "kestrelon://credit-return?status=cancel&checkout=c0ffee"}});
  ASSERT_TRUE(page.contains("url")) << page;
  const std::string url = page["url"];
  ASSERT_TRUE(url.starts_with(fixture.service().origin() + "/credit/checkout/cs_dev_")) << url;
  // The session id is the last part of the checkout URL, and it also serves as the txHash for
  // asking about the payment.
  const std::string session_id = url.substr(url.rfind('/') + 1);
  // The session is known but unpaid, so it is pending, unlike the forged id, which was not found.
  EXPECT_EQ(fixture.answer("credit_tx_status", {{"txHash", session_id}}).value("pending", false), true);

  // The user pays on the checkout page; the browser is sent back with the return link.
  auto paid = base::http::exchange({.method = "POST", .url = url, .body = ""});
  ASSERT_TRUE(paid) << paid.error().message;
  // The redirect is handed back and not followed, so the test can read the link and open it in the
  // app itself.
  ASSERT_EQ(paid->status, 303);
  const std::string link(paid->header("Location").value_or(""));
  EXPECT_EQ(link, "kestrelon://credit-return?status=success&session_id=" + session_id + "&checkout=c0ffee");

  fixture.session().harness().open_urls({link});
  // Waits for two events, because the forged link has already caused one; waiting for one would
  // return before the real link is handled.
  ASSERT_TRUE(fixture.session().wait_for_events("credit:result", 2));
  EXPECT_EQ(fixture.session().events("credit:result").back(),
            json({{"status", "success"}, {"sessionId", session_id}, {"checkout", "c0ffee"}}));
  const json status = fixture.answer("credit_tx_status", {{"txHash", session_id}});
  // Asked by session id, the service now reports the payment of 25 as credited, along with the
  // balance after it.
  EXPECT_EQ(status.value("credited", false), true) << status;
  EXPECT_EQ(status.value("balanceAfter", 0.0), 25.0) << status;
  EXPECT_EQ(balance(), 25.0);
  const json topups = fixture.answer("credit_topups", {{"page", 1}, {"pageSize", 20}});
  ASSERT_EQ(topups["topups"].size(), 1u) << topups;
  EXPECT_EQ(topups["topups"][0]["txHash"], session_id);
}

// The first question about a well-formed hash books a fixed demo amount for the user who asks.
// Later questions must find that booking and not make another.
TEST_F(CheckoutRoad, ATransferHashIsBookedOnceForTheUserWhoAsksFirst) {
  // 0x and 64 hexadecimal digits, the last one a capital, so mixed case is accepted too.
  const std::string evm = "0x" + std::string(63, 'a') + "F";
  const std::string solana = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  const auto status_of = [&](const std::string& hash) { return fixture.answer("credit_tx_status", {{"txHash", hash}}); };

  const json first = status_of(evm);
  EXPECT_EQ(first.value("credited", false), true) << first;
  EXPECT_EQ(first.value("pending", true), false) << first;
  // The constant is in cents and the answer in whole units, hence the division by 100.
  EXPECT_EQ(first.value("amount", 0.0), devservice::kDemoTransferCents / 100.0) << first;
  // Asked again, the same booking: no second credit, the same time.
  const json again = status_of(evm);
  // The two fallbacks differ on purpose: if both answers lacked the time, equal fallbacks would
  // compare as the same.
  EXPECT_EQ(again.value("processedAt", ""), first.value("processedAt", "?")) << again;
  EXPECT_EQ(balance(), devservice::kDemoTransferCents / 100.0);
  // The second hash is a booking of its own, so the balance after it is twice the demo amount.
  EXPECT_EQ(status_of(solana).value("balanceAfter", 0.0), 2 * devservice::kDemoTransferCents / 100.0);
  const json topups = fixture.answer("credit_topups", {{"page", 1}, {"pageSize", 20}});
  ASSERT_EQ(topups["topups"].size(), 2u) << topups;
  // The newest top-up comes first, so the hash booked first is at index 1.
  EXPECT_EQ(topups["topups"][1]["txHash"], evm);

  // What is no transfer hash is no transaction: one hex digit short, a letter outside
  // hexadecimal, a 0 (outside base58), the stand-in's own deposit "address".
  for (const std::string& not_hash : {"0x" + std::string(63, 'a'), "0x" + std::string(63, 'a') + "g", std::string(80, '0'),
                                      std::string("0xEVM-STAND-IN-NOT-AN-ADDRESS-SEND-NOTHING")}) {
    EXPECT_EQ(status_of(not_hash)["error"].value("status", 0), 404) << not_hash;
  }
  // Still the two bookings from above: none of the refused values added a credit.
  EXPECT_EQ(balance(), 2 * devservice::kDemoTransferCents / 100.0);

  // Another user's ask about a booked hash finds nothing.
  const std::string other_user = devservice::mint_access_token("user_other", "ctr_other", base::time::now_s() + 3600);
  const auto other = app::credit::CreditHttp(other_user).request<app::credit::TxStatusResponse>(
      {.method = "GET", .path = "/api/tx/" + evm});
  ASSERT_FALSE(other);
  // The same answer as for an unknown hash, so it does not tell the other user that the hash has
  // been booked.
  EXPECT_EQ(other.error(), app::identity::ChatHttpError::server(404, R"({"error":"no such transaction"})"));
}

// The first redemption pays 10. The second use of that code and the revoked, expired, foreign and
// unknown codes are all refused, so the balance at the end must still be 10.
TEST_F(CheckoutRoad, TheStandInScriptsGiftCodeRefusalsAndFaults) {
  const auto redeem = [&](std::string_view code) { return fixture.answer("credit_redeem_gift_card", {{"code", code}}); };
  EXPECT_EQ(redeem(devservice::kGiftCodePays).value("newBalance", 0.0), 10.0);
  const auto status_of = [](const json& answer) { return answer["error"].value("status", 0); };
  const auto detail_of = [](const json& answer) { return answer["error"].value("detail", std::string()); };
  const json again = redeem(devservice::kGiftCodePays);
  EXPECT_EQ(status_of(again), 410);
  // The detail tells a code already used by this account apart from one refused for another
  // reason.
  EXPECT_NE(detail_of(again).find("by this account"), std::string::npos);
  EXPECT_NE(detail_of(redeem(devservice::kGiftCodeRevoked)).find("revoked"), std::string::npos);
  EXPECT_NE(detail_of(redeem(devservice::kGiftCodeExpired)).find("expired"), std::string::npos);
  EXPECT_EQ(status_of(redeem(devservice::kGiftCodeElsewhere)), 403);
  EXPECT_EQ(status_of(redeem("KR-NOPE-0000-0000")), 404);
  EXPECT_EQ(balance(), 10.0);

  EXPECT_EQ(status_of(fixture.answer("credit_tx_status", {{"txHash", "dev-599"}})), 599);
  // The limit of 300 milliseconds keeps the test short, as the service stalls on this path.
  const auto stalled = app::credit::CreditHttp(fixture.token(), std::chrono::milliseconds(300))
                           .request<app::credit::TxStatusResponse>({.method = "GET", .path = "/api/tx/dev-stall"});
  ASSERT_FALSE(stalled);
  // A request that runs into its time limit is reported with the kind "parse".
  EXPECT_EQ(stalled.error().kind(), "parse");
}

// The steps build on one another: the claim and the exchange make up the balance, and the setup
// intent is needed for the card check.
TEST_F(CheckoutRoad, TheStandInPlaysTheRewardsAndCardVerification) {
  EXPECT_EQ(fixture.answer("credit_migration_claim").value("ok", false), true);
  // Claiming again is no error; the answer says that it was already done, and so does the status
  // afterwards.
  EXPECT_EQ(fixture.answer("credit_migration_claim").value("alreadyClaimed", false), true);
  EXPECT_EQ(fixture.answer("credit_migration_status").value("alreadyClaimed", false), true);

  const json exchanged = fixture.answer("credit_points_exchange", {{"points", 100}});
  // 100 points buy 1 credit, and 150 points are left of the 250 there were.
  EXPECT_EQ(exchanged.value("creditsReceived", 0.0), 1.0) << exchanged;
  EXPECT_EQ(fixture.answer("credit_points_balance").value("availablePoints", 0.0), 150.0);
  // 10 from the migration claim and 1 from the exchange; the second claim added nothing.
  EXPECT_EQ(balance(), 11.0);

  const json intent = fixture.answer("credit_kyc_setup_intent");
  // Verification needs the id of the intent created just before, and the status query afterwards
  // must agree with its result.
  const json verified = fixture.answer("credit_kyc_verify", {{"setupIntentId", intent["setupIntentId"]}});
  EXPECT_EQ(verified.value("verified", false), true) << verified;
  EXPECT_EQ(fixture.answer("credit_kyc_status").value("verified", false), true);
  // The fallback of -1 tells a missing field from a real bonus of zero.
  EXPECT_EQ(fixture.answer("credit_woo_bonus", {{"userId", "u1"}}).value("bonusPercent", -1.0), 0.0);
}

}  // namespace
