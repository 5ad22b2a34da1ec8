/*
 * Encodes JSON without parsing it, so malformed text reaches the decoder unchanged; `extra` must
 * bring its own leading comma.
 */
#include "cli/identity/bundle_fixture.h"

#include "base/base64.h"

namespace tool::testing {

std::string bundle_text(std::string_view json) { return "kestrelon_" + base::base64::encode_url(json); }

std::string bundle_json(std::string_view extra) {
  return R"({"d":"https://gw.example","c":"ctr1","k":"k-0123456789abcdefghijklmnopWXYZ","s":"me")" +
         std::string(extra) + "}";
}

}  // namespace tool::testing
