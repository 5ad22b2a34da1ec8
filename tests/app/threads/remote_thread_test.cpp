/*
 * Reads thread-list replies from text, first ones that must be refused and then one that exercises
 * defaults, nulls and unknown keys. The helpers build bodies from the inside out: kComplete holds
 * the required pairs, thread() wraps them with extras, and reply() puts threads into the list.
 */
#include "app/threads/remote_thread.h"

#include <string>

#include <gtest/gtest.h>

namespace app::threads {
namespace {

constexpr const char* kComplete =
    R"("thread_id":"t","user_id":"u","agent_id":"a","created_at":1,"updated_at":2,"message_count":3)";

// The extras are glued straight behind kComplete, so they need a leading comma.
std::string thread(std::string_view extra = "") {
  return "{" + std::string(kComplete) + std::string(extra) + "}";
}
std::string reply(std::string_view threads) { return R"({"threads":[)" + std::string(threads) + "]}"; }

TEST(ThreadsResponseRead, RefusesTheWholeReplyOverOneBadThread) {
  struct Case {
    std::string body;
    std::string error;
  };
  // A sound thread ahead of the faulty one does not save the reply. A wrong type is reported
  // before missing keys, as with the lone created_at string, and 9223372036854775808 is one more
  // than a signed 64-bit integer holds. A null is_pinned is refused although an absent one is
  // accepted.
  const Case cases[] = {
      {reply(thread() + R"(,{"thread_id":"t2","agent_id":"a","created_at":1,"updated_at":2,"message_count":3})"),
       "missing field `user_id`"},
      {reply(R"({"thread_id":"t","user_id":"u","updated_at":2,"message_count":3})"),
       "missing field `agent_id`"},
      {reply(thread(R"(,"is_pinned":null)")), "invalid type: null, expected a boolean"},
      {reply(thread(R"(,"pinned_at":1.5)")), "invalid type: floating point `1.5`, expected i64"},
      {reply(R"({"created_at":"1"})"), "invalid type: string, expected i64"},
      {reply(thread(R"(,"pinned_at":9223372036854775808)")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {reply(thread(R"(,"title":"a","title":"b")")), "duplicate field `title`"},
      {R"({"threads":null})", "invalid type: null, expected a sequence"},
      {R"({"other":[]})", "missing field `threads`"},
      {R"([])", "invalid type: sequence, expected struct ThreadsResponse"},
      {reply(R"("t")"), "invalid type: string, expected struct RemoteThread"},
      {R"({"threads":[]} {})", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    const auto read = base::json::read_text<ThreadsResponse>(c.body);
    // The error is read next, which needs a failed result, so a successful read must stop the test
    // here.
    ASSERT_FALSE(read) << c.body;
    // Read from text, every message ends with where the reader stood.
    EXPECT_TRUE(read.error().message().starts_with(c.error + " at line 1 column ")) << read.error().message();
  }
}

TEST(ThreadsResponseRead, TakesDefaultsNullsAndUnknownKeys) {
  const std::string body = reply(
      std::string(R"({"thread_id":"t","user_id":"u","agent_id":"a","created_at":1,"updated_at":2,"title":null,)"
                  R"("message_count":-1,"metadata":0,"unknown":{"deep":[{"x":1}]}},)"
                  R"({"thread_id":"t2","user_id":"","title":"","agent_id":"a","container_id":null,"created_at":0,)"
                  R"("updated_at":0,"message_count":0,"is_pinned":true,"pinned_at":null,"metadata":{"b":[[]],"a":"s"}},)") +
      thread(R"(,"metadata":null,"pinned_at":5,"container_id":"c")"));
  const auto read = base::json::read_text<ThreadsResponse>(body);
  ASSERT_TRUE(read) << read.error().message();
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(read->threads.size(), 3u);
  const auto& first = read->threads[0];
  // A null title reads as no value, while the empty title of the second thread stays an empty
  // string.
  EXPECT_EQ(first.title, std::nullopt);
  EXPECT_EQ(first.message_count, -1);
  EXPECT_FALSE(first.is_pinned);
  // Metadata need not be an object, so the number 0 is kept; null, as in the third thread, reads
  // as no value.
  EXPECT_EQ(first.metadata, nlohmann::json(0));
  const auto& second = read->threads[1];
  EXPECT_EQ(second.title, "");
  EXPECT_TRUE(second.is_pinned);
  EXPECT_EQ(second.metadata, nlohmann::json::parse(R"({"a":"s","b":[[]]})"));
  EXPECT_EQ(read->threads[2].metadata, std::nullopt);
  EXPECT_EQ(read->threads[2].pinned_at, 5);

  // The parsed-value reader gives the same records, and its messages carry no position.
  EXPECT_EQ(base::json::read_value<ThreadsResponse>(nlohmann::json::parse(body)).value(), *read);
  EXPECT_EQ(base::json::read_value<RemoteThread>(nlohmann::json("x")).error().message(),
            "invalid type: string, expected struct RemoteThread");
  EXPECT_EQ(base::json::read_text<ThreadsResponse>(R"({"threads":[]})").value().threads.size(), 0u);
}

}  // namespace
}  // namespace app::threads
