// Percent-encoding of outside text (ids, cursors, codes, user text) placed into URLs,
// so no value can add a path level, start a query or fragment, or split a parameter.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace base::percent {

// One path segment: "/", "?", "#", "%", "&", "=", "+", ";", space, controls and every
// non-ASCII byte are encoded; letters, digits and -._~!$'()*,:@ stay as they are.
std::string encode_path_segment(std::string_view text);

// One query key or value: as a path segment, except that "/" and "?" stay as they are
// (they mean nothing inside a query). Space is "%20", never "+".
std::string encode_query_value(std::string_view text);

struct QueryParam {
  std::string_view key;
  std::string_view value;
};

// "k1=v1&k2=v2" with keys and values encoded, in the given order, without a leading
// "?"; empty for no parameters.
std::string build_query(std::span<const QueryParam> params);
std::string build_query(std::initializer_list<QueryParam> params);

}  // namespace base::percent
