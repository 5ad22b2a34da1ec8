// The application signed in (session row with container "ctr_1") against a stand-in
// that plays the wallet, two-factor and routing-rules routes, for the wallet tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/agent_config/agent_config_fixture.h"
#include "devservice/two_factor_routes.h"

namespace test_support {

class WalletFixture : public AgentConfigFixture {
 public:
  explicit WalletFixture(std::chrono::seconds action_token_lifetime = std::chrono::minutes(5));

  // The code of the authenticator app holding `secret`, `steps` steps from now.
  static std::string code(const std::string& secret, int steps = 0);

  // Two-factor set up and confirmed through the commands; answers the secret and the
  // backup codes the set-up handed out.
  struct Enrolled {
    std::string secret;
    std::string uri;
    std::vector<std::string> backup_codes;
  };
  Enrolled enrol();

  // Every request of the stand-in so far whose method and path match.
  std::size_t count(const std::string& method, const std::string& path) const;

  devservice::TwoFactorAccounts& two_factor() { return *two_factor_; }

 private:
  std::shared_ptr<devservice::TwoFactorAccounts> two_factor_;
};

}  // namespace test_support
