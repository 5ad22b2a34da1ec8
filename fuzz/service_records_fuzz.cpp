// Reads arbitrary bytes as the service's replies: the first byte picks a record of the
// credit, wallet and agent-configuration clients, the rest is the reply's body. Besides
// never crashing or throwing, a reply that reads must write out and read back to the
// same record, so nothing the page is shown differs from what a second read would give.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/agent_config/advisor_config.h"
#include "app/agent_config/env_vars.h"
#include "app/agent_config/executor_config.h"
#include "app/agent_config/hooks_config.h"
#include "app/credit/balance.h"
#include "app/credit/card_verification.h"
#include "app/credit/gift_card.h"
#include "app/credit/history.h"
#include "app/credit/migration_reward.h"
#include "app/credit/payment_page.h"
#include "app/credit/pending.h"
#include "app/credit/plan_change.h"
#include "app/credit/points.h"
#include "app/credit/referral.h"
#include "app/credit/subscription.h"
#include "app/credit/subscription_records.h"
#include "app/credit/tx_status.h"
#include "app/credit/woo_bonus.h"
#include "app/wallet/cadenzo_rules.h"
#include "app/wallet/two_factor.h"
#include "app/wallet/wallet_addresses.h"
#include "app/wallet/wallet_export_key.h"
#include "app/wallet/wallet_onramp.h"
#include "app/wallet/wallet_policy.h"
#include "app/wallet/wallet_portfolio.h"
#include "base/json_record.h"

namespace {

// Compares the first written text with the second, so a Record needs no equality operator of its
// own. The incoming body is never compared: it may hold the same values with other spacing than
// the writer uses.
template <class Record>
void check_round_trip(std::string_view body) {
  const auto read = base::json::read_text<Record>(body);
  // A body that does not read is an accepted outcome; for such input the check is only that the
  // reader returned.
  if (!read) return;
  const std::string written = base::json::write_text(*read);
  const auto again = base::json::read_text<Record>(written);
  // Text from the writer has to read, so an empty result here aborts, unlike one for the incoming
  // body. It is tested first because the second half dereferences it.
  if (!again || base::json::write_text(*again) != written) std::abort();
}

using Check = void (*)(std::string_view);

namespace credit = app::credit;
namespace wallet = app::wallet;
namespace agent = app::agent_config;

// The position of an entry is part of the seed format, because the first input byte picks the
// record by its index here. Inserting, removing or reordering entries makes existing seeds
// exercise other records. Appending moves only the bytes at or above the old length: with these 42
// entries byte 45 picks index 3, KycStatus, while with 43 it would pick index 2,
// KycVerifyResponse. The array takes its length from the list, so a new entry needs no count
// changed.
constexpr std::array kChecks = std::to_array<Check>({
    check_round_trip<credit::CreditServiceBalance>,
    check_round_trip<credit::DailyUsageResponse>,
    check_round_trip<credit::KycVerifyResponse>,
    check_round_trip<credit::KycStatus>,
    check_round_trip<credit::RedeemGiftCardResponse>,
    check_round_trip<credit::CreditTopupsResponse>,
    check_round_trip<credit::CreditChargesResponse>,
    check_round_trip<credit::MigrationRewardStatus>,
    check_round_trip<credit::MigrationRewardClaim>,
    check_round_trip<credit::PaymentPage>,
    check_round_trip<credit::WithPending>,
    check_round_trip<credit::ChangePlanResponse>,
    check_round_trip<credit::CancelResponse>,
    check_round_trip<credit::PointsExchangeBalance>,
    check_round_trip<credit::PointsExchangeResponse>,
    check_round_trip<credit::ReferralStatus>,
    check_round_trip<credit::ReferralBindResponse>,
    check_round_trip<credit::ReferralInviteesResponse>,
    check_round_trip<credit::SubscribeResponse>,
    check_round_trip<credit::SubscriptionResponse>,
    check_round_trip<credit::TxStatusResponse>,
    check_round_trip<credit::WooBonusResponse>,
    check_round_trip<wallet::RulesStatusResponse>,
    check_round_trip<wallet::ReplaceRulesResponse>,
    check_round_trip<wallet::TwoFaStatusResponse>,
    check_round_trip<wallet::TotpSetupResponse>,
    check_round_trip<wallet::TotpVerifySetupResponse>,
    check_round_trip<wallet::TwoFaVerifyResponse>,
    check_round_trip<wallet::RegenerateBackupCodesResponse>,
    check_round_trip<wallet::WalletsResponse>,
    check_round_trip<wallet::ExportKeyResponse>,
    check_round_trip<wallet::CoinbaseOnrampResponse>,
    check_round_trip<wallet::WalletPolicyStatus>,
    check_round_trip<wallet::PolicyUpdateResponse>,
    check_round_trip<wallet::EvmPortfolioResponse>,
    check_round_trip<wallet::EvmTokensResponse>,
    check_round_trip<wallet::SvmPortfolioResponse>,
    check_round_trip<agent::AdvisorConfig>,
    check_round_trip<agent::GetEnvResponse>,
    check_round_trip<agent::UpdateEnvResponse>,
    check_round_trip<agent::ExecutorConfig>,
    check_round_trip<agent::HooksConfig>,
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to pick a record with, and size - 1 below would wrap
  // around to a huge length.
  if (size == 0) return 0;
  // An input of one byte leaves an empty body, which still goes to the chosen reader.
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder keeps any byte value inside the table, so every non-empty input reaches a check.
  kChecks[data[0] % kChecks.size()](body);
  return 0;
}
