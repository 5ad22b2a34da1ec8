#include "devservice/signin_site.h"

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include "base/percent.h"
#include "base/time.h"
#include "devservice/account_routes.h"
#include "devservice/test_jwt.h"

namespace devservice {
namespace {

constexpr std::string_view kLoginLink = "kestrelon://login";

Reply bad_request(std::string_view error) {
  return Reply{.status = 400,
               .headers = {{"Content-Type", "application/json"}},
               .body = nlohmann::json{{"error", error}}.dump()};
}

Reply redirect_to_app(const RecordedRequest& request) {
  auto target = boost::urls::parse_origin_form(request.target);
  if (!target) return bad_request("bad request target");
  std::optional<std::string> redirect;
  std::optional<std::string> state;
  for (const auto& param : target->params()) {
    if (param.key == "redirect" && param.has_value) redirect = std::string(param.value);
    if (param.key == "state" && param.has_value) state = std::string(param.value);
  }
  if (!redirect || *redirect != kLoginLink) return bad_request("redirect must be the application's login link");
  if (!state || state->empty()) return bad_request("state is required");
  const std::string token =
      mint_access_token("user_dev", "ctr_dev", base::time::now_s() + kAccessTokenLifetimeSeconds);
  const std::string location = std::string(kLoginLink) + "?" +
                               base::percent::build_query({{"jwt", token}, {"state", *state}});
  return Reply{.status = 302, .headers = {{"Location", location}}, .body = {}};
}

}  // namespace

void install_signin_site(Server& server) { server.handle("GET", "/signin/cli-auth", redirect_to_app); }

}  // namespace devservice
