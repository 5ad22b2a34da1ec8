/*
 * Calls the chat commands by name through the app harness and checks both ends of a call: the
 * answer text that comes back and the HTTP request the test service recorded. Two tests run
 * against the service's own state, where earlier calls decide what later ones see; others script
 * fixed replies to reach edge cases in encoding, parsing and token refresh. Each test starts
 * signed in with a token for user u1, and some then store another session or clear it.
 */
#include "app/threads/thread_commands.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "devservice/ai_routes.h"
#include "devservice/test_jwt.h"

namespace app::threads {
namespace {

using devservice::RecordedRequest;
using devservice::Reply;
using devservice::Script;
using nlohmann::json;

// An hour ahead of the start of the run, so the stored session is not close to expiry while the
// tests execute.
const std::int64_t kFuture = app::session::unix_now() + 3600;
// Must stay below kFuture: both are set at startup in the order they appear, and the token is
// minted from that value.
const std::string kToken = devservice::mint_access_token("u1", "ctr_1", kFuture);

Reply ok(std::string body) {
  return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

std::string header_of(const RecordedRequest& request, std::string_view wanted) {
  for (const auto& [name, value] : request.headers) {
    if (name == wanted) return value;
  }
  return "<none>";
}

// GoogleTest builds a new object for each test, so each gets its own session fixture, with the AI
// routes installed and a session stored before its body runs.
class ThreadCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    devservice::install_ai_routes(fixture.service());
    sign_in(kToken);
  }
  void sign_in(const std::string& token) {
    fixture.store_session(app::session::AppSession{token, kFuture, "ctr_1", "rt_1", std::nullopt});
  }

  // "ok:<json>" or "err:<json>".
  std::string call(std::string name, platform::Json args = platform::Json::object()) {
    // Two layers can fail: the harness may give no answer in time, and an answer may itself hold
    // an error. Each has its own prefix, so a comparison with `ok:` or `err:` text also fails when
    // nothing came back.
    auto answer = fixture.harness().call("main", std::move(name), std::move(args), std::chrono::seconds(20));
    if (!answer) return "no answer: " + answer.error().message;
    return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
  }
  std::vector<RecordedRequest> ai_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& request : fixture.service().requests()) {
      // Requests to other paths, such as the token refresh under /account/, are left out, so
      // counts and last_request() concern the chat calls alone.
      if (request.target.starts_with("/ai/")) out.push_back(request);
    }
    return out;
  }
  RecordedRequest last_request() const {
    auto all = ai_requests();
    // An empty record makes the caller's comparison fail, where back() on an empty vector would be
    // undefined.
    return all.empty() ? RecordedRequest{} : all.back();
  }

  test_support::SessionFixture fixture;
};

TEST_F(ThreadCommands, ManageThreadsAgainstTheService) {
  const std::string id = "t 1/x";  // a blank and a slash: one encoded path segment
  // The steps build on each other: the empty title and the pin set below are what the list returns
  // later. The cut at 46 characters ends just before the created_at value, which the test does not
  // fix.
  EXPECT_EQ(call("chat_thread_create", {{"threadId", id}, {"title", "Plans"}}).substr(0, 46),
            R"(ok:{"id":"t 1/x","title":"Plans","created_at":)");
  EXPECT_EQ(last_request().body, R"({"thread_id":"t 1/x","title":"Plans","user_id":"u1"})");
  EXPECT_EQ(header_of(last_request(), "Authorization"), "Bearer " + kToken);
  EXPECT_EQ(header_of(last_request(), "Content-Type"), "application/json");

  EXPECT_EQ(call("chat_thread_rename", {{"id", id}, {"title", ""}}), "ok:null");
  EXPECT_EQ(last_request().target, "/ai/api/zelto/threads/t%201%2Fx/title");
  EXPECT_EQ(last_request().body, R"({"title":""})");
  EXPECT_EQ(call("chat_thread_pin", {{"id", id}, {"pinned", true}}), "ok:null");
  EXPECT_EQ(last_request().method, "PATCH");
  EXPECT_EQ(last_request().body, R"({"pinned":true})");

  auto& log = test_support::LogCapture::instance();
  // Cleared so that the event searched for below can only come from this listing.
  log.clear();
  // Dropping three characters removes `ok:`. An error answer would leave text that begins with a
  // colon, so the parse throws and the test fails.
  const auto listed = json::parse(call("chat_threads_list").substr(3));
  EXPECT_EQ(last_request().target, "/ai/api/zelto/threads?limit=100");
  EXPECT_EQ(header_of(last_request(), "fly-force-instance-id"), "<none>");
  ASSERT_EQ(listed.size(), 2u);  // the pinned one first, then the stand-in's welcome thread
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["title"], "");
  EXPECT_EQ(listed[0]["is_pinned"], true);
  EXPECT_TRUE(listed[0]["pinned_at"].is_number_integer());
  EXPECT_EQ(listed[1]["id"], "welcome");
  bool logged = false;
  for (const auto& event : log.events()) {
    logged |= event.message == "thread list fetched" &&
              event.field("total") == test_support::CapturedValue(std::int64_t{2});
  }
  EXPECT_TRUE(logged);

  EXPECT_EQ(call("chat_thread_delete", {{"id", id}}), "ok:null");
  EXPECT_EQ(last_request().method, "DELETE");
  EXPECT_EQ(json::parse(call("chat_threads_list").substr(3)).size(), 1u);
  EXPECT_EQ(call("chat_thread_delete", {{"id", id}}),
            R"(err:{"kind":"server","status":404,"detail":"{\"error\":\"no such thread\"}"})");
}

TEST_F(ThreadCommands, MessageActionsAgainstTheService) {
  // These calls share the welcome thread and depend on their order: feedback is stored, queried
  // and removed, and only then is a message hidden, which takes the list from two to one.
  const auto messages = json::parse(call("chat_messages_list", {{"id", "welcome"}}).substr(3));
  EXPECT_EQ(last_request().target, "/ai/api/zelto/messages?thread_id=welcome&limit=100");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[1]["role"], "agent");
  EXPECT_EQ(messages[1]["thinking"], "A short greeting will do.");
  // The counts appear twice because the mapper adds camel-case keys next to those the usage object
  // already has. Both sides are parsed, so key order does not matter here.
  EXPECT_EQ(messages[1]["usage"], json::parse(R"({"input_tokens":12,"output_tokens":24,"inputTokens":12,"outputTokens":24})"));

  EXPECT_EQ(call("chat_feedback_upsert", {{"threadId", "welcome"}, {"messageId", "welcome-2"},
                                          {"feedbackType", "dislike"}, {"extraData", {{"reason", "other"}}}}),
            R"(ok:{"feedback":{"extra_data":{"reason":"other"},"feedback_type":"dislike"},"ok":true})");
  EXPECT_EQ(last_request().body,
            R"({"thread_id":"welcome","message_id":"welcome-2","feedback_type":"dislike","user_id":"u1",)"
            R"("extra_data":{"reason":"other"}})");
  // welcome-1 has no feedback and is missing from the answer instead of being listed as null.
  EXPECT_EQ(call("chat_feedback_batch_query", {{"threadId", "welcome"}, {"messageIds", {"welcome-2", "welcome-1"}}}),
            R"(ok:{"feedbacks":{"welcome-2":{"extra_data":{"reason":"other"},"feedback_type":"dislike"}}})");
  EXPECT_EQ(last_request().body, R"({"message_ids":["welcome-2","welcome-1"],"thread_id":"welcome"})");
  EXPECT_EQ(call("chat_feedback_delete", {{"threadId", "welcome"}, {"messageId", "welcome-2"}}),
            R"(ok:{"ok":true,"removed":true})");
  EXPECT_EQ(last_request().target, "/ai/api/zelto/feedback?thread_id=welcome&message_id=welcome-2");

  EXPECT_EQ(call("chat_message_share_create", {{"threadId", "welcome"}, {"messageId", "welcome-1"}}),
            R"(ok:{"message_id":"welcome-1","share_id":"share-1"})");
  EXPECT_EQ(call("chat_message_hide_for_regenerate", {{"threadId", "welcome"}, {"messageId", "welcome-2"}}),
            R"(ok:{"hidden_count":1})");
  EXPECT_EQ(last_request().body, R"({"message_id":"welcome-2","thread_id":"welcome","user_id":"u1"})");
  EXPECT_EQ(json::parse(call("chat_messages_list", {{"id", "welcome"}}).substr(3)).size(), 1u);

  EXPECT_EQ(call("chat_runs_get", {{"threadId", "welcome"}}), R"(ok:{"has_active_run":false,"runs":[]})");
  EXPECT_EQ(last_request().target, "/ai/api/zelto/chat/runs?thread_id=welcome");

  EXPECT_EQ(call("chat_threads_search", {{"q", "CAN YOU"}, {"limit", 20}, {"offset", 0}}).substr(0, 57),
            R"(ok:{"results":[{"thread_id":"welcome","title":"Welcome to)");
}

TEST_F(ThreadCommands, EncodesOutsideTextIntoQueriesAndPaths) {
  // Fixed replies will do, since only the request line matters here. A script is matched by path
  // without the query, so one covers the searches below.
  fixture.service().script("GET", "/ai/api/zelto/threads/search", Script::always(ok(R"({"results":[]})")));
  fixture.service().script("DELETE", "/ai/api/zelto/feedback", Script::always(ok("{}")));
  const std::string pin_path = "/ai/api/zelto/threads/p%40q%3Ar%21%24%27%28%29%2A%2C%3B%3D%2B/pin";
  fixture.service().script("PATCH", pin_path, Script::always(ok("{}")));
  struct Case {
    std::string command;
    platform::Json args;
    std::string target;
  };
  // Letters, digits and `-._~` pass through; the other bytes here become %XX, so a blank is %20
  // and not a plus sign, and the accented letter gives %C3%A9 for its two bytes. An empty q is
  // still sent, while a null or absent limit leaves its key out. The negative offset is passed on
  // as it is.
  const Case cases[] = {
      {"chat_threads_search", {{"q", "a b&c+d=\xC3\xA9#-._~"}, {"limit", 20}, {"offset", 0}},
       "/ai/api/zelto/threads/search?q=a%20b%26c%2Bd%3D%C3%A9%23-._~&limit=20&offset=0"},
      {"chat_threads_search", {{"q", ""}}, "/ai/api/zelto/threads/search?q="},
      {"chat_threads_search", {{"q", "x"}, {"offset", -3}, {"limit", nullptr}},
       "/ai/api/zelto/threads/search?q=x&offset=-3"},
      {"chat_threads_search", {{"q", "a b&c+d/\xC3\xA9-._~Z9?#@:(!)*'$,;[]"}},
       "/ai/api/zelto/threads/search?q=a%20b%26c%2Bd%2F%C3%A9-._~Z9%3F%23%40%3A%28%21%29%2A%27%24%2C%3B%5B%5D"},
      {"chat_feedback_delete", {{"threadId", "t&x=1"}, {"messageId", "m 1"}},
       "/ai/api/zelto/feedback?thread_id=t%26x%3D1&message_id=m%201"},
      {"chat_feedback_delete", {{"threadId", "a/b?c"}, {"messageId", "m/../n?@"}},
       "/ai/api/zelto/feedback?thread_id=a%2Fb%3Fc&message_id=m%2F..%2Fn%3F%40"},
      {"chat_thread_pin", {{"id", "p@q:r!$'()*,;=+"}, {"pinned", true}}, pin_path},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args).substr(0, 3), "ok:") << c.target;
    EXPECT_EQ(last_request().target, c.target);
  }
}

TEST_F(ThreadCommands, RepliesBecomeAnswersOrParseErrors) {
  const std::string thread_fields = R"("user_id":"u","agent_id":"a","created_at":1,"updated_at":2,"message_count":0)";
  struct Case {
    std::string method;
    std::string path;
    Reply reply;
    std::string command;
    platform::Json args;
    std::string answer;  // exact, or its start when it ends with "…"
  };
  // A created thread may come bare or wrapped in `thread`; its key may be `id`, and thread_id wins
  // when both are there. Column 17 in one error is the length of the 17-byte body, since a missing
  // key is known only at the closing brace. An error body of 600 bytes is cut to 512. A connection
  // lost before the status is a network error, one lost after it a parse error.
  const Case cases[] = {
      {"POST", "/ai/api/zelto/threads", ok(R"({"thread":{"id":"t-1",)" + thread_fields + "}}"),
       "chat_thread_create", {{"threadId", "t-1"}},
       R"(ok:{"id":"t-1","title":"","created_at":1,"last_activity_at":2,"is_pinned":false,"pinned_at":null})"},
      {"POST", "/ai/api/zelto/threads", ok(R"({"id":"a","thread_id":"b",)" + thread_fields + "}"),
       "chat_thread_create", {{"threadId", "b"}}, R"(ok:{"id":"b",…)"},
      {"POST", "/ai/api/zelto/threads", ok(R"({"thread":{"id":"t"},"extra":1})"), "chat_thread_create",
       {{"threadId", "t"}}, R"(err:{"kind":"parse","detail":"missing field `thread_id`; response={\"extra\":1,)"
                            R"(\"thread\":{\"id\":\"t\"}}"})"},
      {"POST", "/ai/api/zelto/threads", ok(R"({"thread":"t"})"), "chat_thread_create", {{"threadId", "t"}},
       R"(err:{"kind":"parse","detail":"missing field `thread_id`; response={\"thread\":\"t\"}"})"},
      {"POST", "/ai/api/zelto/threads", ok("[]"), "chat_thread_create", {{"threadId", "t"}},
       R"(err:{"kind":"parse","detail":"thread response is not a JSON object"})"},
      {"GET", "/ai/api/zelto/threads",
       ok(R"({"threads":[{"thread_id":"a",)" + thread_fields + R"(},{"thread_id":"b","agent_id":"a"}]})"),
       "chat_threads_list", {}, R"(err:{"kind":"parse","detail":"missing field `user_id` at line 1 column …)"},
      {"GET", "/ai/api/zelto/threads", ok(R"({"threads":[]})"), "chat_threads_list", {}, "ok:[]"},
      // A reply that is dropped may be empty; the others must be JSON.
      {"DELETE", "/ai/api/zelto/threads/t", ok(""), "chat_thread_delete", {{"id", "t"}}, "ok:null"},
      {"DELETE", "/ai/api/zelto/threads/t", Reply{.status = 204}, "chat_thread_delete", {{"id", "t"}}, "ok:null"},
      {"PATCH", "/ai/api/zelto/threads/t/pin", ok("null"), "chat_thread_pin", {{"id", "t"}, {"pinned", false}},
       "ok:null"},
      {"PATCH", "/ai/api/zelto/threads/t/title", ok("not json"), "chat_thread_rename", {{"id", "t"}, {"title", "x"}},
       R"(err:{"kind":"parse","detail":"expected value at line 1 column 2; body=not json"})"},
      {"POST", "/ai/api/zelto/messages/hide-for-regenerate", Reply{.status = 204}, "chat_message_hide_for_regenerate",
       {{"threadId", "t"}, {"messageId", "m"}}, "ok:null"},
      {"DELETE", "/ai/api/zelto/feedback", ok(""), "chat_feedback_delete", {{"threadId", "t"}, {"messageId", "m"}},
       "ok:null"},
      {"POST", "/ai/api/zelto/shares/message", ok(""), "chat_message_share_create",
       {{"threadId", "t"}, {"messageId", "m"}},
       R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0; body="})"},
      {"GET", "/ai/api/zelto/chat/runs", ok("true"), "chat_runs_get", {{"threadId", "t"}}, "ok:true"},
      {"GET", "/ai/api/zelto/messages", ok(R"({"messages":[42],"has_more":true})"), "chat_messages_list",
       {{"id", "t"}},
       R"(ok:[{"id":"","conversation_id":"","role":"agent","content":"","status":"complete","created_at":0,)"
       R"("error":null,"attachments":[]}])"},
      {"GET", "/ai/api/zelto/messages", ok(R"({"has_more":true})"), "chat_messages_list", {{"id", "t"}},
       R"(err:{"kind":"parse","detail":"missing field `messages` at line 1 column 17; body={\"has_more\":true}"})"},
      {"PUT", "/ai/api/zelto/feedback", Reply{.status = 500, .body = std::string(600, 'e')}, "chat_feedback_upsert",
       {{"threadId", "t"}, {"messageId", "m"}, {"feedbackType", "like"}},
       R"(err:{"kind":"server","status":500,"detail":")" + std::string(512, 'e') + "\"}"},
      {"POST", "/ai/api/zelto/feedback/batch-query", Reply{.drop_before_status = true}, "chat_feedback_batch_query",
       {{"threadId", "t"}, {"messageIds", platform::Json::array()}}, R"(err:{"kind":"network","detail":…)"},
      {"GET", "/ai/api/zelto/threads/search", Reply{.status = 200, .body = "{", .drop_after_status = true},
       "chat_threads_search", {{"q", "x"}}, R"(err:{"kind":"parse","detail":"read body: …)"},
      {"POST", "/ai/api/zelto/shares/message", Reply{.status = 403, .body = "no"}, "chat_message_share_create",
       {{"threadId", "t"}, {"messageId", "m"}}, R"(err:{"kind":"server","status":403,"detail":"no"})"},
  };
  for (const auto& c : cases) {
    // Several cases reuse a path, so each script replaces the one set before it.
    fixture.service().script(c.method, c.path, Script::always(c.reply));
    const std::string answer = call(c.command, c.args);
    if (c.answer.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so taking off 3 leaves the expected start, and
      // the answer is cut to the same length.
      EXPECT_EQ(answer.substr(0, c.answer.size() - 3), c.answer.substr(0, c.answer.size() - 3)) << c.command;
    } else {
      EXPECT_EQ(answer, c.answer) << c.command;
    }
  }
}

// One badly encoded title costs that title one replacement mark, never the list.
TEST_F(ThreadCommands, ABadByteInAStringIsReplacedAndOutsideOneIsAParseError) {
  const std::string fields = R"("user_id":"u","agent_id":"a","created_at":1,"updated_at":2,"message_count":0)";
  fixture.service().script("GET", "/ai/api/zelto/threads",
                           Script::always(ok(R"({"threads":[{"thread_id":"a","title":"Caf)" "\xff" R"(s",)" + fields +
                                             R"(},{"thread_id":"b","title":"ok",)" + fields + "}]}")));
  const auto listed = json::parse(call("chat_threads_list").substr(3));
  ASSERT_EQ(listed.size(), 2u) << listed;
  // The three bytes EF BF BD are U+FFFD, the replacement mark, in UTF-8: one bad byte gives one
  // mark and the letters around it stay.
  EXPECT_EQ(listed[0]["title"], "Caf\xef\xbf\xbds");
  EXPECT_EQ(listed[1]["title"], "ok");

  // Outside a string the mark is no JSON. Column 9 counts bytes after the replacement: bracket,
  // quote and r are 1 to 3, the first mark 4 to 6, quote and comma 7 and 8, and the second mark
  // starts at 9.
  fixture.service().script("GET", "/ai/api/zelto/chat/runs", Script::always(ok("[\"r\xc3\",\xff]")));
  EXPECT_EQ(call("chat_runs_get", {{"threadId", "t"}}),
            "err:{\"kind\":\"parse\",\"detail\":\"expected value at line 1 column 9; body=[\\\"r\xef\xbf\xbd\\\",\xef\xbf\xbd]\"}");
  // C3 announces a two-byte character, but the quote after it is no continuation byte, so only C3
  // is replaced and the string still closes.
  fixture.service().script("GET", "/ai/api/zelto/chat/runs", Script::always(ok("[\"r\xc3\"]")));
  EXPECT_EQ(call("chat_runs_get", {{"threadId", "t"}}), "ok:[\"r\xef\xbf\xbd\"]");
}

TEST_F(ThreadCommands, BodiesLeaveOutAUserTheTokenDoesNotName) {
  // This token carries no user the commands can use, so creating and feedback drop user_id, while
  // hiding sends it as null.
  sign_in(devservice::mint_jwt({{"userInfoID", 5}}));
  fixture.service().script("POST", "/ai/api/zelto/threads", Script::always(ok("{}")));
  // A null title is sent as null; a null extraData, further down, is left out.
  call("chat_thread_create", {{"threadId", "t"}, {"title", nullptr}});
  EXPECT_EQ(last_request().body, R"({"thread_id":"t","title":null})");
  call("chat_message_hide_for_regenerate", {{"threadId", "welcome"}, {"messageId", "welcome-1"}});
  EXPECT_EQ(last_request().body, R"({"message_id":"welcome-1","thread_id":"welcome","user_id":null})");
  call("chat_feedback_upsert", {{"threadId", "welcome"}, {"messageId", "welcome-1"}, {"feedbackType", "like"},
                                {"extraData", nullptr}});
  EXPECT_EQ(last_request().body, R"({"thread_id":"welcome","message_id":"welcome-1","feedback_type":"like"})");
}

TEST_F(ThreadCommands, ARejectedTokenIsRefreshedAndTheSameRequestSentOnce) {
  // A different user, container and expiry make this token differ from kToken, so the header check
  // can tell which one was sent.
  const std::string fresh = devservice::mint_access_token("u2", "ctr_2", kFuture + 60);
  // The replies are used in turn: the first request is refused with 401, the repeat succeeds.
  fixture.service().script("PATCH", "/ai/api/zelto/threads/t/pin", Script{{Reply{.status = 401}, ok("{}")}});
  fixture.service().script("POST", "/account/v1/auth/cli-refresh",
                           Script::always(ok(json{{"access_token", fresh},
                                                  {"refresh_token", "rt_2"},
                                                  {"access_token_expires_in", 3600},
                                                  {"refresh_token_expires_in", 86400}}
                                                 .dump())));
  // The stored token must be about to expire for the refresh to ask the service.
  fixture.store_session(app::session::AppSession{kToken, app::session::unix_now(), "ctr_1", "rt_1", std::nullopt});
  EXPECT_EQ(call("chat_thread_pin", {{"id", "t"}, {"pinned", false}}), "ok:null");
  const auto sent = ai_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
  EXPECT_EQ(sent[1].target, sent[0].target);
  EXPECT_EQ(sent[1].body, sent[0].body);
}

TEST_F(ThreadCommands, RefusedBeforeAnyRequest) {
  // Arguments are read first: nothing is sent.
  EXPECT_EQ(call("chat_thread_pin", {{"id", "t"}, {"pinned", "true"}}).substr(0, 47),
            "err:\"invalid args `pinned` for command `chat_th");
  EXPECT_EQ(call("chat_message_share_create", platform::Json::object()).substr(0, 30),
            "err:\"invalid args `threadId` f");
  // The session is still valid at this point, so the empty list is due to the arguments and not to
  // a missing sign-in.
  EXPECT_TRUE(ai_requests().empty());

  EXPECT_EQ(call("chat_messages_list", {{"id", 5}}).substr(0, 22), "err:\"invalid args `id`");

  // Signed out, never signed in, tool not paired: auth_required and nothing else.
  ASSERT_TRUE(app::session::clear_session(fixture.app()));
  EXPECT_EQ(call("chat_threads_list"), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(call("chat_messages_list", {{"id", "t1"}}), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(call("chat_runs_get", {{"threadId", "t1"}}), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(call("chat_runs_get", {{"threadId", "t1"}}), R"(err:{"kind":"auth_required"})");
  // Work still queued is finished first, so a late sso:expired event would be seen by the next
  // check.
  fixture.harness().run_until_idle();
  EXPECT_TRUE(fixture.events("sso:expired").empty());
  EXPECT_TRUE(ai_requests().empty());

  // The message list and the run status are on record all the same, once per call.
  std::vector<std::string> noted;
  std::istringstream lines(test_support::read_text(fixture.data_dir() / "chat-debug.jsonl"));
  // One JSON record per line; ev, cid and mid must each be present as strings, so `[]` in the
  // result stands for an empty mid, not a lacking one.
  for (std::string line; std::getline(lines, line);) {
    const auto record = json::parse(line);
    noted.push_back(record["ev"].get<std::string>() + " " + record["cid"].get<std::string>() + " [" +
                    record["mid"].get<std::string>() + "]");
  }
  // Four signed-out calls give three entries: listing threads is not recorded, and neither is the
  // call refused for its id of 5. The two identical probes are not merged.
  EXPECT_EQ(noted, (std::vector<std::string>{"load t1 []", "runs_probe t1 []", "runs_probe t1 []"}));
}

}  // namespace
}  // namespace app::threads
