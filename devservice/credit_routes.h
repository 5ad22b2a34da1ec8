// The credit service ("/credit"), as a small working service: one account per user (the
// bearer access token's user; a missing or expired token answers 401), kept in memory,
// amounts held in cents. A user's first request opens the account.
//
//   GET  /credit/api/credits                 the balance and totals
//   GET  /credit/api/usage/daily?days=N      the use per day (N days, 7 without)
//   GET  /credit/api/topups?page&page_size   the top-ups, newest first, paged
//   GET  /credit/api/charges?…&start_time&end_time   the charges (none are made here)
//   GET  /credit/api/pending                 {user_id, credit_balance, pending_credit, status}
//   POST /credit/api/stripe/create-session   {amount_usd 1..500, success_url, cancel_url}
//                                            → {"url": "<origin>/credit/checkout/<id>"}
//   GET  /credit/checkout/<id>               the payment page: one form, one button
//   POST /credit/checkout/<id>               pays: credits the amount, then 303 to the
//                                            success address with {CHECKOUT_SESSION_ID}
//                                            replaced by the id
//   GET  /credit/api/tx/<id>                 a checkout's status: pending until paid
//   GET  /credit/api/tx/<hash>               a crypto deposit, played by the stand-in's watch
//                                            of the chains: a transfer hash (0x and 64 hex
//                                            digits, or 64 to 88 base58 characters) is
//                                            booked at its first ask as a deposit of
//                                            kDemoTransferCents to the asking user; another
//                                            user's hash, and anything else, is 404
//   GET  /credit/api/tx/dev-stall            scripted: 200, then the body never comes
//   GET  /credit/api/tx/dev-599              scripted: status 599
//   POST /credit/api/gift-cards/redeem       {code}: see kGiftCards for the scripted codes
//                                            and refusals (404 unknown code, 410 used,
//                                            revoked or expired, 403 another account's)
//   GET  /credit/api/migration/reward/status, POST …/claim   the 10-credit reward, once
//   POST /credit/api/kyc/setup-intent, POST /credit/api/kyc/verify {setup_intent_id},
//   GET  /credit/api/kyc/status              card verification (any intent it made passes)
//   GET  /credit/api/points/balance, POST /credit/api/points/exchange {points}
//                                            250 points to start, 100 points a credit
//   GET  /credit/api/public/users/<user>/woo-bonus   no stake: bonus 0
#pragma once

#include <cstdint>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

// The scripted gift codes: the one that pays 10 credits once per account, and the ones
// refused as revoked, expired and bound to another account. Any other code is unknown.
inline constexpr std::string_view kGiftCodePays = "KR-DEMO-0000-0010";
inline constexpr std::string_view kGiftCodeRevoked = "KR-REVK-0000-0000";
inline constexpr std::string_view kGiftCodeExpired = "KR-EXPD-0000-0000";
inline constexpr std::string_view kGiftCodeElsewhere = "KR-BIND-0000-0000";

// What every crypto deposit the stand-in books is worth: the top-up dialog's default amount.
inline constexpr std::int64_t kDemoTransferCents = 2000;

void install_credit_routes(Server& server);

}  // namespace devservice
