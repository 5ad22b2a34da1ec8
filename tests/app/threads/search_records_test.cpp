/*
 * Reads search replies and writes the result back out, so one exact string shows every field the
 * reader filled in, defaults included; a failed read is compared by its error text instead.
 */
#include "app/threads/search_records.h"

#include <string>

#include <gtest/gtest.h>

#include "app/threads/read_error_text.h"

namespace app::threads {
namespace {

TEST(SearchResponseRead, WritesEveryFieldOfWhatItRead) {
  struct Case {
    std::string body;
    std::string page;  // or the read error
  };
  // A thread_id alone is enough for a result, and the rest is written as null, 0, false or empty.
  // Unknown keys such as score and rank vanish, nested metadata comes out with its keys sorted,
  // and has_more moves behind results whatever the input order. An absent snippet becomes an empty
  // string but a null one is refused, and 2.0 is no integer even though it is whole.
  const Case cases[] = {
      {R"({"results":[{"thread_id":"t","score":0.9}]})",
       R"({"results":[{"thread_id":"t","title":null,"updated_at":0,"created_at":0,"metadata":null,"is_pinned":false,)"
       R"("pinned_at":null,"snippet":"","snippet_role":"","message_id":null,"match_count":0,"matches":[]}],)"
       R"("has_more":false})"},
      {R"({"has_more":true,"results":[{"thread_id":"t","title":"T","updated_at":2,"created_at":1,)"
       R"("metadata":{"z":1,"a":{"y":2,"b":3}},"is_pinned":true,"pinned_at":3,"snippet":"s","snippet_role":"user",)"
       R"("message_id":"m","match_count":5,"matches":[{"message_id":null,"snippet":"x","role":"agent","rank":1},{}]}]})",
       R"({"results":[{"thread_id":"t","title":"T","updated_at":2,"created_at":1,"metadata":{"a":{"b":3,"y":2},"z":1},)"
       R"("is_pinned":true,"pinned_at":3,"snippet":"s","snippet_role":"user","message_id":"m","match_count":5,)"
       R"("matches":[{"message_id":null,"snippet":"x","role":"agent"},{"message_id":null,"snippet":"","role":""}]}],)"
       R"("has_more":true})"},
      {R"({"results":[]})", R"({"results":[],"has_more":false})"},
      {R"({"has_more":false})", "missing field `results`"},
      {R"({"results":[{"thread_id":"t"},{"title":"no id"}]})", "missing field `thread_id`"},
      {R"({"results":[{"thread_id":"t","matches":[{"snippet":null}]}]})",
       "invalid type: null, expected a string"},
      {R"({"results":[{"thread_id":"t","matches":{}}]})", "invalid type: map, expected a sequence"},
      {R"({"results":[],"has_more":null})", "invalid type: null, expected a boolean"},
      {R"({"results":[{"thread_id":"t","match_count":2.0}]})",
       "invalid type: floating point `2.0`, expected i64"},
  };
  for (const auto& c : cases) {
    const auto read = base::json::read_text<SearchResponse>(c.body);
    // Success and failure end up in one string, so a body expected to fail shows its whole written
    // page if it is accepted.
    const std::string got =
        read ? base::json::write_text(*read, base::json::Keys::front_end) : without_position(read.error().message());
    EXPECT_EQ(got, c.page) << c.body;
  }
}

}  // namespace
}  // namespace app::threads
