// Percent-encoding of outside text (ids, cursors, codes, user text) placed into URLs,
// so no value can add a path level, start a query or fragment, or split a parameter.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace base::percent {

// One path segment, or one query key or value: every byte but A–Z a–z 0–9 and "-._~"
// becomes "%XX" (upper-case hex), so space is "%20", never "+". Servers differ in which
// other characters they read as separators, so none of them travels literally.
std::string encode(std::string_view text);

struct QueryParam {
  std::string_view key;
  std::string_view value;
};

// "k1=v1&k2=v2" with keys and values encoded, in the given order, without a leading
// "?"; empty for no parameters.
std::string build_query(std::span<const QueryParam> params);
std::string build_query(std::initializer_list<QueryParam> params);

}  // namespace base::percent
