/*
 * Encodes text for URLs and joins encoded pairs into a query, so the only literal '&' and '=' are
 * separators.
 */
#include "base/percent.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace base::percent {

std::string encode(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string build_query(std::span<const QueryParam> params) {
  std::string query;
  for (const auto& param : params) {
    // Even a pair with empty key and value leaves "=", so `query` is empty only before the first
    // pair.
    if (!query.empty()) query.push_back('&');
    query += encode(param.key);
    query.push_back('=');
    query += encode(param.value);
  }
  return query;
}

std::string build_query(std::initializer_list<QueryParam> params) {
  return build_query(std::span<const QueryParam>(params.begin(), params.size()));
}

}  // namespace base::percent
