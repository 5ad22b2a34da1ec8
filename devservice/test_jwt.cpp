/*
 * Builds token text by joining three Base64 pieces with dots: a fixed header, the claims and the
 * constant word "unsigned", so equal claims give equal tokens.
 */
#include "devservice/test_jwt.h"

#include "base/base64.h"

namespace devservice {

std::string mint_jwt(const nlohmann::json& claims) {
  const nlohmann::json header{{"alg", "none"}, {"typ", "JWT"}};
  return base::base64::encode_url(header.dump()) + "." + base::base64::encode_url(claims.dump()) + "." +
         base::base64::encode_url("unsigned");
}

std::string mint_access_token(std::string_view user, std::string_view container, std::int64_t exp) {
  return mint_jwt({{"sub", user}, {"userInfoID", user}, {"containerId", container}, {"exp", exp}});
}

}  // namespace devservice
