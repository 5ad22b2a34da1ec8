// The AI API host's thread search reply, read strictly and handed to the page as it
// was read: every field of every result written, none as null, in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace app::threads {

struct SearchMatch {
  std::optional<std::string> message_id;
  std::string snippet;
  std::string role;

  bool operator==(const SearchMatch&) const = default;
};
constexpr auto json_record(base::json::For<SearchMatch>) {
  using base::json::field;
  return base::json::record<SearchMatch>("SearchMatch", field<&SearchMatch::message_id>("message_id"),
                                         field<&SearchMatch::snippet>("snippet").or_default(),
                                         field<&SearchMatch::role>("role").or_default());
}

struct SearchThreadResult {
  std::string thread_id;
  std::optional<std::string> title;
  std::int64_t updated_at = 0;
  std::int64_t created_at = 0;
  std::optional<nlohmann::json> metadata;
  bool is_pinned = false;
  std::optional<std::int64_t> pinned_at;
  std::string snippet;       // an excerpt of a matching message
  std::string snippet_role;  // that message's author
  std::optional<std::string> message_id;
  std::int64_t match_count = 0;  // may exceed matches.size()
  std::vector<SearchMatch> matches;

  bool operator==(const SearchThreadResult&) const = default;
};
constexpr auto json_record(base::json::For<SearchThreadResult>) {
  using base::json::field;
  using T = SearchThreadResult;
  return base::json::record<T>(
      "SearchThreadResult", field<&T::thread_id>("thread_id"), field<&T::title>("title"),
      field<&T::updated_at>("updated_at").or_default(), field<&T::created_at>("created_at").or_default(),
      field<&T::metadata>("metadata"), field<&T::is_pinned>("is_pinned").or_default(),
      field<&T::pinned_at>("pinned_at"), field<&T::snippet>("snippet").or_default(),
      field<&T::snippet_role>("snippet_role").or_default(), field<&T::message_id>("message_id"),
      field<&T::match_count>("match_count").or_default(), field<&T::matches>("matches").or_default());
}

struct SearchResponse {
  std::vector<SearchThreadResult> results;
  bool has_more = false;  // the service holds further pages

  bool operator==(const SearchResponse&) const = default;
};
constexpr auto json_record(base::json::For<SearchResponse>) {
  using base::json::field;
  return base::json::record<SearchResponse>("SearchResponse", field<&SearchResponse::results>("results"),
                                            field<&SearchResponse::has_more>("has_more").or_default());
}

}  // namespace app::threads
