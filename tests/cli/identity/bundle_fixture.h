// Bundle texts made from raw JSON, so tests can hand the tool exactly the object a case needs.
#pragma once

#include <string>
#include <string_view>

namespace tool::testing {

// "kestrelon_" and `json` in unpadded URL-safe Base64.
std::string bundle_text(std::string_view json);

// A valid bundle object: an https gateway, container "ctr1", a 32-character key "k-…"
// ending in "WXYZ", scope "me", and `extra` (",\"exp\":5" and the like) appended inside.
std::string bundle_json(std::string_view extra = {});

}  // namespace tool::testing
