#include "app/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "devservice/rules_routes.h"
#include "devservice/totp.h"
#include "devservice/wallet_routes.h"

namespace test_support {

WalletFixture::WalletFixture(std::chrono::seconds action_token_lifetime)
    : two_factor_(std::make_shared<devservice::TwoFactorAccounts>(action_token_lifetime)) {
  devservice::install_two_factor_routes(service(), two_factor_);
  devservice::install_wallet_routes(service(), two_factor_);
  devservice::install_rules_routes(service());
}

std::string WalletFixture::code(const std::string& secret, int steps) {
  // Negative steps give codes of the past, as steps shifts the clock by whole periods.
  return devservice::totp::code_for_secret(secret, base::time::now_s() + steps * devservice::totp::kStepSeconds);
}

WalletFixture::Enrolled WalletFixture::enrol() {
  const platform::Json setup = answer("wallet_2fa_setup_totp");
  Enrolled enrolled{setup.value("secret", ""), setup.value("uri", ""), {}};
  const platform::Json verified = answer("wallet_2fa_verify_totp", {{"code", code(enrolled.secret)}});
  // A failed check is recorded without stopping, so the caller still receives a record.
  EXPECT_EQ(verified.value("success", false), true) << verified;
  for (const auto& backup : verified.value("backupCodes", platform::Json::array())) {
    enrolled.backup_codes.push_back(backup.get<std::string>());
  }
  return enrolled;
}

std::size_t WalletFixture::count(const std::string& method, const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : requests_to(path)) n += request.method == method ? 1 : 0;
  return n;
}

}  // namespace test_support
