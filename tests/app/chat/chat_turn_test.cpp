/*
 * Runs whole chat turns against a scripted tool and checks what each one leaves behind. Most tests
 * send `chat_send` through the fixture, then compare the stored messages, the events emitted and
 * the arguments and standard input the tool was given. Each ToolStep scripts one run of the tool,
 * in order, so a retry or a second turn uses up the next step. The tool has to be installed before
 * the send, and the stop tests also store a session first because a stop has a remote half. One
 * test calls run_chat_turn directly so that it can replace the creation of the remote thread.
 */
#include "app/chat/chat_turn.h"

#include <gtest/gtest.h>

#include "app/chat/chat_fixture.h"
#include "app/store/conversations.h"
#include "devservice/test_jwt.h"

namespace app::chat {
namespace {

using platform::Json;
using test_support::ChatFixture;
using test_support::ToolStep;

// The blank line is what ends a server-sent event. Without it, frames joined into one stream would
// run together.
std::string sse(const std::string& json) { return "data: " + json + "\n\n"; }
// The text is spliced into the JSON without escaping, so callers must pass text free of quotes,
// backslashes and line breaks.
std::string text_delta(const std::string& text) { return sse(R"({"type":"text_delta","data":{"text":")" + text + "\"}}"); }

// Standard error text that the turn takes for a failure to connect, the kind it retries. The idle
// timeout text in the failure table below is not retried.
const std::string kRefused = "error: call gateway: dial tcp 127.0.0.1:9: connect: connection refused";

// The command reads its fields from a nested "args" object. Tests that need a model, files or
// images add them to args["args"] afterwards.
Json send_args(const std::string& conversation, const std::string& text) {
  return Json{{"args", {{"conversation_id", conversation}, {"text", text}}}};
}

class ChatTurnTest : public ::testing::Test {
 protected:
  // Sends and waits for the answer; the agent message of the conversation afterwards.
  store::Message send(const Json& args) {
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a Message cannot do.
    const platform::Answer answer = fixture_.call("chat_send", args);
    EXPECT_TRUE(answer.has_value()) << answer.error().dump();
    const std::string conversation = (*answer)["conversation_id"];
    const std::string agent_id = (*answer)["message_id"];
    // The row is found by the id in the answer and not by its position, since the conversation
    // also holds the user's message.
    for (const auto& message : fixture_.messages(conversation)) {
      if (message.id == agent_id) return message;
    }
    ADD_FAILURE() << "no agent message";
    return {};
  }

  // gtest builds a new test object for each test, so tool runs count from 1 and no rows or events
  // carry over.
  ChatFixture fixture_;
};

TEST_F(ChatTurnTest, CompleteReplyIsStoredWithItsRichContent) {
  fixture_.install_tool({ToolStep{.sse = sse(R"({"type":"turn_start"})") +
                                         sse(R"({"type":"thinking_delta","data":{"text":"hmm"}})") +
                                         sse(R"({"type":"tool_start","data":{"tool_name":"ls"}})") +
                                         text_delta("Hel") + text_delta("lo")}});
  Json args = send_args("conv-1", "  --model evil\nsecond line\n");
  args["args"]["model"] = "m1";
  args["args"]["files"] = Json::array({{{"name", "a.txt"}, {"workspace_path", "w/a.txt"}, {"mime_type", "text/plain"}, {"size", 3}}});
  const store::Message agent = send(args);

  EXPECT_EQ(agent.status, "complete");
  EXPECT_EQ(agent.content, "Hello");
  EXPECT_EQ(agent.error, std::nullopt);
  EXPECT_EQ(agent.thinking, "hmm");
  ASSERT_TRUE(agent.tool_calls.has_value());
  // One tool_start frame is enough to record the call, although the stream never reports a result
  // for it.
  EXPECT_EQ(agent.tool_calls->size(), 1u);

  // The prompt, option-like as it is, goes on standard input and never on the command line,
  // and the tool is told to keep it as typed, indentation and line end included.
  EXPECT_EQ(fixture_.tool_stdin(1), "  --model evil\nsecond line\n");
  // The whole list is compared, so the order of the options counts. The files travel as one JSON
  // argument matched as text, which also pins the key order: name, workspace_path, mime_type,
  // size.
  EXPECT_EQ(fixture_.tool_args(1),
            (std::vector<std::string>{"ask", "--raw-sse", "--prompt-stdin", "--thread", "conv-1", "--model", "m1",
                                      "--files-json",
                                      R"([{"name":"a.txt","workspace_path":"w/a.txt","mime_type":"text/plain","size":3}])"}));

  // Five frames give seven events. The two extra ones are a second chat:phase ahead of the first
  // chunk and the closing chat:done.
  const auto names = fixture_.event_names();
  EXPECT_EQ(names, (std::vector<std::string>{"chat:phase", "chat:thinking", "chat:tool", "chat:phase", "chat:chunk",
                                             "chat:chunk", "chat:done"}));
  const auto conversations = fixture_.state().store->with_connection(
      [](store::sqlite::Connection& c) { return store::list_conversations(c); });
  ASSERT_EQ(conversations->size(), 1u);
  // The title is the first line of the prompt without its indentation, so "second line" does not
  // appear in it.
  EXPECT_EQ(conversations->front().title, "--model evil");  // the unknown conversation got one, titled
}

TEST_F(ChatTurnTest, EmptyReplyAndBlankPrompt) {
  // A default step prints nothing and ends normally. A reply without any text still counts as
  // complete, not as a failure.
  fixture_.install_tool({ToolStep{}});
  // The conversation id is empty here, so send() has to follow the id that comes back in the
  // answer.
  Json args = send_args("", "   ");
  args["args"]["model"] = "";
  const store::Message agent = send(args);
  EXPECT_EQ(agent.status, "complete");
  EXPECT_EQ(agent.content, "");
  // No thread, no model; a blank prompt goes on standard input as it stands too.
  EXPECT_EQ(fixture_.tool_args(1), (std::vector<std::string>{"ask", "--raw-sse", "--prompt-stdin"}));
  EXPECT_EQ(fixture_.tool_stdin(1), "   ");
  EXPECT_EQ(fixture_.events("chat:done").size(), 1u);
}

// One row of the failure table. `runs` is how often the tool must have been started, and 2 also
// means that one chat:reconnecting event is expected. `content` is the stored reply, and `timeout`
// is the flag in chat:interrupted, which is not read for a row that ends complete.
struct FailureCase {
  const char* name;
  std::vector<ToolStep> steps;
  int runs;
  const char* status;
  const char* content;
  bool timeout;
};

TEST_F(ChatTurnTest, FailuresRetryOnlyBeforeAnyTextAndKeepWhatArrived) {
  // A retry needs both a connect failure and no text so far. In the first row the refused run
  // printed nothing, so a second run delivers "ok". In the third row "part" had already arrived,
  // so the same error is final after one run. The idle timeout ends as incomplete instead of
  // failed.
  const std::vector<FailureCase> cases = {
      {"connect failure, then success", {{.stderr_text = kRefused, .exit_code = 1}, {.sse = text_delta("ok")}}, 2,
       "complete", "ok", false},
      {"two connect failures", {{.stderr_text = kRefused, .exit_code = 1}, {.stderr_text = kRefused, .exit_code = 1}},
       2, "failed", "", false},
      {"connect failure after text is final", {{.sse = text_delta("part"), .stderr_text = kRefused, .exit_code = 1}}, 1,
       "failed", "part", false},
      {"time limit keeps the partial reply",
       {{.sse = text_delta("part"), .stderr_text = "error: copy sse: idle timeout: no SSE data for 2m0s", .exit_code = 1}},
       1, "incomplete", "part", true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, so run numbers, events and the reused id "conv" start from
    // nothing.
    ChatFixture fixture;
    fixture.install_tool(c.steps);
    const platform::Answer answer = fixture.call("chat_send", send_args("conv", "hi"));
    ASSERT_TRUE(answer.has_value()) << answer.error().dump();
    EXPECT_EQ(fixture.tool_runs(), c.runs);
    EXPECT_EQ(fixture.events("chat:reconnecting").size(), c.runs == 2 ? 1u : 0u);
    if (c.runs == 2) {
      // The retry must repeat the first command line exactly, with the same thread and options.
      EXPECT_EQ(fixture.tool_args(1), fixture.tool_args(2));
    }
    const auto messages = fixture.messages("conv");
    // One row for the prompt and one for the reply: a retry fills the same reply and does not add
    // another.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].status, c.status);
    EXPECT_EQ(messages[1].content, c.content);
    if (std::string(c.status) == "complete") {
      EXPECT_EQ(fixture.events("chat:done").size(), 1u);
      // A completed reply has no chat:interrupted event, so the checks below do not apply to it.
      continue;
    }
    const auto interrupted = fixture.events("chat:interrupted");
    ASSERT_EQ(interrupted.size(), 1u);
    const std::string message = interrupted[0]["message"];
    // The page and the store must give the same reason: the exit code followed by the tool's
    // standard error, which starts with "error: " in each failing row.
    EXPECT_EQ(messages[1].error, message);
    EXPECT_TRUE(message.starts_with("cli exited with 1: error: ")) << message;
    EXPECT_EQ(interrupted[0]["timeout"], c.timeout);
    EXPECT_EQ(interrupted[0]["stopped"], false);
    EXPECT_EQ(interrupted[0]["has_text"], std::string(c.content) != "");
  }
}

TEST_F(ChatTurnTest, ToolThatCannotStartFailsTheReplyNotTheCommand) {
  // send() itself checks that the command answered with a value, so the failure may show only in
  // the stored reply.
  const store::Message agent = send(send_args("conv", "hi"));  // no tool installed
  EXPECT_EQ(agent.status, "failed");
  ASSERT_TRUE(agent.error.has_value());
  EXPECT_TRUE(agent.error->starts_with("spawn failed: ")) << *agent.error;
}

// What rides on the tool's command line must be something it can take: otherwise the
// send fails with why, before a row is written or the tool run.
TEST_F(ChatTurnTest, IdsTheToolCannotTakeAreRefusedBeforeAnythingIsWritten) {
  fixture_.install_tool({ToolStep{.sse = text_delta("never")}});
  // Starts from valid arguments and lays the extra fields over them, so the field under test is
  // the one reason for a refusal.
  const auto with = [](Json extra) {
    Json args = send_args("conv", "hi");
    args["args"].update(extra);
    return args;
  };
  // Explicit lengths keep the embedded NUL, where a plain literal would be cut off: "conv\0x" is 6
  // bytes and "/a\0.png" is 7. The long id has 1 << 20 = 1048576 bytes, far above the limit of
  // 4096.
  const struct {
    Json args;
    std::string detail;
  } cases[] = {
      {send_args(std::string("conv\0x", 6), "hi"), "a conversation id cannot hold control characters (found \\x00)"},
      {send_args(std::string(1 << 20, 'c'), "hi"), "a conversation id cannot be longer than 4096 bytes"},
      {send_args("conv\r\nX", "hi"), "a conversation id cannot hold control characters (found \\r)"},
      {with({{"create_new", true}, {"new_conversation_id", std::string("n\0", 2)}}),
       "a conversation id cannot hold control characters (found \\x00)"},
      {with({{"model", "m\x1b[2J"}}), "a model cannot hold control characters (found \\x1b)"},
      {with({{"images", {std::string("/a\0.png", 7)}}}), "an image path cannot hold a NUL"},
  };
  for (const auto& c : cases) {
    const platform::Answer answer = fixture_.call("chat_send", c.args);
    ASSERT_FALSE(answer.has_value()) << c.detail;
    EXPECT_EQ(answer.error(), (Json{{"kind", "parse"}, {"detail", c.detail}}));
  }
  // Checked after the loop on the one shared fixture, so this covers all six refusals together.
  EXPECT_EQ(fixture_.tool_runs(), 0);
  EXPECT_TRUE(fixture_.event_names().empty());
  const auto conversations = fixture_.state().store->with_connection(
      [](store::sqlite::Connection& c) { return store::list_conversations(c); });
  ASSERT_TRUE(conversations.has_value());
  EXPECT_TRUE(conversations->empty());
}

TEST_F(ChatTurnTest, StopEndsTheTurnAsIncompleteAndPreventsTheRetry) {
  // The first run stays alive after its text until it is stopped. The second step is there so that
  // a wrong retry would show up as a second run.
  fixture_.install_tool({ToolStep{.sse = text_delta("par"), .hold = true}, ToolStep{}});
  fixture_.store_session({.access_token = devservice::mint_access_token("u1", "ctr-1", 4102444800),
                          .expires_at = 4102444800,
                          .container_id = "ctr-1"});
  // invoke() returns a call number without waiting for the answer, which lets the stop arrive
  // while the send is still running.
  const std::uint64_t send_call = fixture_.invoke("chat_send", send_args("conv a/b", "hi"));
  // The stop has to wait for the run to exist, or there might be no local process for killed_local
  // to report.
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.tool_started(1); }));

  const platform::Answer stop = fixture_.call("chat_stop", Json{{"id", "conv a/b"}});
  ASSERT_TRUE(stop.has_value()) << stop.error().dump();
  EXPECT_EQ(stop->dump(), R"({"success":true,"message":"run cancelled","killed_local":true})");
  // The send answers once its turn has ended, so the rows and events read below are final.
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.answer(send_call).has_value(); }));

  EXPECT_EQ(fixture_.tool_runs(), 1);
  const auto interrupted = fixture_.events("chat:interrupted");
  ASSERT_EQ(interrupted.size(), 1u);
  EXPECT_EQ(interrupted[0]["stopped"], true);
  EXPECT_EQ(fixture_.messages("conv a/b")[1].status, "incomplete");
  EXPECT_EQ(fixture_.messages("conv a/b")[1].content, "par");

  // The remote half went to the container with the routing header and the encoded id.
  bool seen = false;
  // In the query the space becomes %20 and the slash %2F. Other requests are skipped, and `seen`
  // makes the test fail if the cancel request never came.
  for (const auto& request : fixture_.service().requests()) {
    if (request.target != "/preview/chat/runs/cancel?thread_id=conv%20a%2Fb") continue;
    seen = true;
    EXPECT_EQ(request.body, "{}");
  }
  EXPECT_TRUE(seen);
}

TEST_F(ChatTurnTest, ALaterTurnOnTheSameConversationStaysStoppable) {
  // Two turns overlap on one conversation. The first waits for release(1) and the second holds.
  // When the first ends, its cleanup must not drop what is needed to stop the second.
  fixture_.install_tool({ToolStep{.wait_for_release = true}, ToolStep{.hold = true}});
  fixture_.store_session({.access_token = devservice::mint_access_token("u1", "ctr-1", 4102444800),
                          .expires_at = 4102444800,
                          .container_id = "ctr-1"});
  const std::uint64_t first = fixture_.invoke("chat_send", send_args("conv", "one"));
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.tool_started(1); }));
  const std::uint64_t second = fixture_.invoke("chat_send", send_args("conv", "two"));
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.tool_started(2); }));

  fixture_.release(1);
  // The first turn must be completely over before the stop, otherwise its cleanup would not have
  // been put to the test.
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.answer(first).has_value(); }));
  const platform::Answer stop = fixture_.call("chat_stop", Json{{"id", "conv"}});
  ASSERT_TRUE(stop.has_value()) << stop.error().dump();
  EXPECT_EQ((*stop)["killed_local"], true);
  ASSERT_TRUE(fixture_.eventually([&] { return fixture_.answer(second).has_value(); }));
  // One chat:done belongs to the released first turn, and the one chat:interrupted to the stopped
  // second turn.
  EXPECT_EQ(fixture_.events("chat:done").size(), 1u);
  EXPECT_EQ(fixture_.events("chat:interrupted").size(), 1u);
}

TEST_F(ChatTurnTest, NewConversationWithATitleCreatesTheRemoteThreadFirst) {
  fixture_.install_tool({ToolStep{}});
  std::vector<std::string> created;
  TurnServices services;
  // Stands in for the remote call: it records each id and title, and the title "refused" makes it
  // fail with a server error.
  services.create_remote_thread = [&](platform::App&, const std::string& id, const std::string& title)
      -> std::expected<void, identity::ChatHttpError> {
    created.push_back(id + "|" + title);
    if (title == "refused") return std::unexpected(identity::ChatHttpError::server(500, "boom"));
    return {};
  };
  // With create_new set, new_conversation_id is used and conversation_id is passed over, as the
  // result below shows.
  ChatSendArgs args{.conversation_id = "ignored", .text = "first line\nmore", .create_new = true,
                    .new_title = "Trip", .new_conversation_id = "new-1"};
  auto result = run_chat_turn(fixture_.app(), fixture_.state(), args, services);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->conversation_id, "new-1");
  EXPECT_EQ(created, std::vector<std::string>{"new-1|Trip"});
  auto listed = fixture_.state().store->with_connection([](store::sqlite::Connection& c) { return store::list_conversations(c); });
  EXPECT_EQ(listed->front().title, "first line");  // then retitled from the first message

  args.new_title = "refused";
  args.new_conversation_id = "new-2";
  // When the remote thread cannot be created the turn ends there: no message is stored for new-2,
  // and the run count stays at 1 from the first turn.
  auto refused = run_chat_turn(fixture_.app(), fixture_.state(), args, services);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_json().dump(), R"({"kind":"parse","detail":"create thread failed: server 500: boom"})");
  EXPECT_TRUE(fixture_.messages("new-2").empty());
  EXPECT_EQ(fixture_.tool_runs(), 1);
}

TEST_F(ChatTurnTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  // The first set lacks conversation_id and the second gives text as a number. Both fail while
  // being parsed, and the error is then a plain string, not an object with kind and detail.
  for (const Json& args : {Json{{"args", {{"text", "hi"}}}},
                           Json{{"args", {{"conversation_id", "c"}, {"text", 5}}}}}) {
    const platform::Answer answer = fixture_.call("chat_send", args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().get<std::string>().find("invalid args `args` for command `chat_send`"), std::string::npos)
        << answer.error().dump();
  }
  EXPECT_TRUE(fixture_.messages("c").empty());
}

}  // namespace
}  // namespace app::chat
