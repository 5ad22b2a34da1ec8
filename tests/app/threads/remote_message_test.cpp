/*
 * Runs remote message JSON through the mapper and checks the front-end text it is written as. The
 * table tests pair mapped(), which yields the actual text, with page(), which builds the expected
 * one around whatever part a case varies. The last two tests look at what that text cannot show:
 * the log event for push messages and the one-to-one mapping of a list.
 */
#include "app/threads/remote_message.h"

#include <string>

#include <gtest/gtest.h>

#include "app/log_capture.h"

namespace app::threads {
namespace {

std::string mapped(const std::string& remote) {
  return base::json::write_text(remote_message_to_local(nlohmann::json::parse(remote)), base::json::Keys::front_end);
}

// The page form of a mapped message; `rich` holds the optional keys, each with a
// leading comma.
std::string page(std::string_view rich = "", std::string_view head = R"("id":"","conversation_id":"","role":"agent","content":"")",
                 std::string_view created_at = "0") {
  // Status, error and attachments are fixed here, so each match also proves those three values.
  // The timestamp arrives as text, which lets a case spell out the smallest 64-bit integer digit
  // for digit.
  return "{" + std::string(head) + R"(,"status":"complete","created_at":)" + std::string(created_at) +
         R"(,"error":null,"attachments":[])" + std::string(rich) + "}";
}

TEST(RemoteMessageToLocal, MapsTopLevelKeysWithTheirDefaults) {
  struct Case {
    const char* remote;
    std::string local;
  };
  // Among these roles the exact `user` survives; `assistant`, `User`, 5 and a missing role all
  // become `agent`. A timestamp has to be an integer that fits 64 signed bits: 1.0, 1e3, a date
  // string and 18446744073709551615 give 0. Input that is no object gives a page of defaults.
  const Case cases[] = {
      {R"({"message_id":"m1","id":"x","thread_id":"t","role":"user","content":"hi","created_at":42})",
       page("", R"("id":"m1","conversation_id":"t","role":"user","content":"hi")", "42")},
      {R"({"id":"x","role":"assistant"})", page("", R"("id":"x","conversation_id":"","role":"agent","content":"")")},
      {R"({"message_id":"","id":"x","role":"User"})", page()},  // an empty message_id still wins
      {R"({"message_id":7,"id":8,"thread_id":null,"role":5,"content":["no"]})", page()},
      {R"({"created_at":1.0})", page()},
      {R"({"created_at":1e3})", page()},
      {R"({"created_at":"2026-01-01T00:00:00Z"})", page()},
      {R"({"created_at":18446744073709551615})", page()},
      {R"({"created_at":-9223372036854775808})", page("", R"("id":"","conversation_id":"","role":"agent","content":"")",
                                                        "-9223372036854775808")},
      {"42", page()},
      {R"(["message_id","m"])", page()},
  };
  for (const auto& c : cases) EXPECT_EQ(mapped(c.remote), c.local) << c.remote;
}

TEST(RemoteMessageToLocal, MapsRichContentAndMetadata) {
  struct Case {
    const char* remote;
    std::string rich;
  };
  // Action entries that are not objects are dropped and a missing status becomes `pending`, so
  // three entries leave two. Empty thinking text and empty lists lose their key, yet an empty
  // model and a false is_push keep theirs; is_push given as the string `true` does not.
  const Case cases[] = {
      {R"({"content_blocks":{"actions":[{"status":"done","a":1},{"b":2},3]}})",
       R"(,"actions":[{"a":1,"status":"done"},{"b":2,"status":"pending"}])"},
      {R"({"content_blocks":{"actions":[1,2]}})", ""},
      {R"({"content_blocks":{"thinking":"","thinking_raw":"raw","thinking_duration_ms":7}})",
       R"(,"thinkingRaw":"raw","thinkingDurationMs":7)"},
      {R"({"content_blocks":{"thinking":"t","thinking_duration_ms":-1}})", R"(,"thinking":"t")"},
      {R"({"content_blocks":{"thinking_duration_ms":1.5,"tool_calls":[],"files":[]}})", ""},
      {R"({"content_blocks":{"tool_calls":[{"n":1}],"files":["f"]}})", R"(,"toolCalls":[{"n":1}],"fileBlocks":["f"])"},
      {R"({"content_blocks":["thinking","x"],"metadata":"model"})", ""},
      {R"({"metadata":{"model":"","is_push":"true","spawned_tasks":[]}})", R"(,"model":"")"},
      {R"({"metadata":{"is_push":false,"push_type":"task","task_label":"L","run_id":"r","status":"done",)"
       R"("push_title":"P","spawned_tasks":[{"id":1}]}})",
       R"(,"isPush":false,"pushType":"task","taskLabel":"L","taskRunId":"r","taskStatus":"done","pushTitle":"P",)"
       R"("spawnedTasks":[{"id":1}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapped(c.remote), page(c.rich)) << c.remote;
}

TEST(RemoteMessageToLocal, AssemblesUsageFromItsSources) {
  struct Case {
    const char* remote;
    std::string usage;  // empty: no usage key
  };
  // Keys already in metadata.usage win: its cost 1 beats the outer 2, and its inputTokens 1 beats
  // the top-level 9. push_usage counts when the usage key is absent, so a null or a list under
  // usage still blocks it. Token counts of 0, 1.5 or beyond the signed 64-bit range add nothing.
  const Case cases[] = {
      {R"({"input_tokens":10,"metadata":{"usage":{"k":1},"cost":0.5,"tool_cost":null}})",
       R"({"cost":0.5,"inputTokens":10,"k":1})"},
      {R"({"metadata":{"usage":{"cost":1},"cost":2,"router":"r"}})", R"({"cost":1,"router":"r"})"},
      {R"({"metadata":{"usage":null,"push_usage":{"p":1}}})", ""},
      {R"({"metadata":{"push_usage":{"p":1}}})", R"({"p":1})"},
      {R"({"metadata":{"usage":[1],"push_usage":{"p":1}}})", ""},
      {R"({"input_tokens":0})", ""},
      {R"({"input_tokens":1.5,"output_tokens":3})", R"({"outputTokens":3})"},
      {R"({"input_tokens":9,"metadata":{"usage":{"inputTokens":1}}})", R"({"inputTokens":1})"},
      {R"({"input_tokens":18446744073709551615})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapped(c.remote), page(c.usage.empty() ? "" : ",\"usage\":" + c.usage)) << c.remote;
  }
}

TEST(RemoteMessageToLocal, LogsPushMessagesOnly) {
  auto& log = test_support::LogCapture::instance();
  // The capture is shared, so events left by earlier calls would spoil the count below.
  log.clear();
  remote_message_to_local(nlohmann::json::parse(R"({"role":"agent","content":"abc","metadata":{"model":"m"}})"));
  remote_message_to_local(nlohmann::json::parse(
      R"({"role":"assistant","content":"h\u00e9","metadata":{"is_push":true,"task_label":"L","agent_reply":"four"}})"));
  std::vector<test_support::CapturedEvent> pushes;
  for (auto& event : log.events()) {
    if (event.message == "push message mapped") pushes.push_back(event);
  }
  ASSERT_EQ(pushes.size(), 1u);
  const auto& event = pushes[0];
  EXPECT_EQ(event.keys(), (std::vector<std::string>{"action", "role", "push_type", "task_label", "content_len",
                                                    "status", "push_title", "agent_reply_len"}));
  EXPECT_EQ(event.field("action"), test_support::CapturedValue(std::string("map_push_message")));
  // The event carries the remote role, before `assistant` is turned into `agent`.
  EXPECT_EQ(event.field("role"), test_support::CapturedValue(std::string("assistant")));
  // The accented letter takes two bytes in UTF-8 and h one, hence 3 for two characters.
  EXPECT_EQ(event.field("content_len"), test_support::CapturedValue(std::int64_t{3}));  // bytes
  EXPECT_EQ(event.field("agent_reply_len"), test_support::CapturedValue(std::int64_t{4}));
}

TEST(MessagesFromRemote, KeepsOneMessagePerElementInOrder) {
  // The number and the null still take up a slot each, so `b` stays at index 3.
  const auto messages = messages_from_remote({nlohmann::json::parse(R"({"id":"a"})"), 42, nullptr,
                                              nlohmann::json::parse(R"({"id":"b"})")});
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].id, "a");
  EXPECT_EQ(messages[1].id, "");
  EXPECT_EQ(messages[3].id, "b");
}

}  // namespace
}  // namespace app::threads
