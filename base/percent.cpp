#include "base/percent.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/pchars.hpp>

namespace base::percent {
namespace {

namespace urls = boost::urls;

// From the characters a segment may hold literally, drop those that servers read as
// parameter separators (";", "&", "=") or as a space ("+").
constexpr urls::grammar::lut_chars segment_chars = urls::pchars - "&=+;";
constexpr urls::grammar::lut_chars query_value_chars = segment_chars + "/?";

}  // namespace

std::string encode_path_segment(std::string_view text) {
  return urls::encode(text, segment_chars);
}

std::string encode_query_value(std::string_view text) {
  return urls::encode(text, query_value_chars);
}

std::string build_query(std::span<const QueryParam> params) {
  std::string query;
  for (const auto& param : params) {
    if (!query.empty()) query.push_back('&');
    query += encode_query_value(param.key);
    query.push_back('=');
    query += encode_query_value(param.value);
  }
  return query;
}

std::string build_query(std::initializer_list<QueryParam> params) {
  return build_query(std::span<const QueryParam>(params.begin(), params.size()));
}

}  // namespace base::percent
