// The real binary's ask against the local stand-in: the prompt's two roads in, the
// three output modes out, the notes and refusals of the road choice, and the exact
// error lines the desktop application sorts failures by.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/time.h"
#include "cli/scratch.h"
#include "cli/tool_run.h"
#include "devservice/gateway_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using devservice::Reply;
using devservice::Script;

// Twelve bytes, the eight-byte PNG signature and four more, so the base64 form is 16 characters
// without padding. The array holds zero bytes, so it has to be written with its size and not as a
// C string.
const unsigned char kPngBytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};

// One chunk per event, each with a 1ms pause. Tests that need silence or a slower stream overwrite
// the pause of a chunk in the returned reply.
Reply stream_of(std::vector<std::string> events) {
  Reply reply{.status = 200, .headers = {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}}};
  for (auto& event : events) reply.chunks.emplace_back(std::chrono::milliseconds(1), std::move(event));
  return reply;
}

// Gives each test its own home directory and its own local server, joined by the identity file
// that log_in writes. The tool runs as a separate process, so that file, the environment and the
// arguments are what steer it, and the server's request list shows what it sent.
class RunAsk : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    devservice::install_working_service(*server);
    log_in(base::time::now_s() + 3600);
  }

  // Needs a running server, because the file carries its origin. Calling it again overwrites the
  // login, which is how a test turns the live one from SetUp into an expired one. The time is in
  // seconds, like now_s().
  void log_in(std::int64_t expires_at) {
    fs::create_directories(home.path() / "state");
    const nlohmann::json bundle{
        {"d", server->origin() + "/gateway"}, {"c", "ctr1"}, {"k", "kr_test"}, {"s", "me"}, {"exp", expires_at}};
    write_file(home.path() / "state" / "identity.json", bundle.dump());
  }

  void script_stream(Reply reply) { server->script("POST", std::string(devservice::kChatStreamPath), Script::always(reply)); }

  // No stdin text and blank stdin text are different inputs: a plain ask without words answers the
  // first with "no prompt given" and the second with "stdin was empty".
  ToolRun ask(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
    return run_tool(args, stdin_text, home.path());
  }

  // An ask can also request the server's version, so the list is filtered by path; counting all
  // requests would mix the two.
  std::vector<devservice::RecordedRequest> chat_requests() const {
    std::vector<devservice::RecordedRequest> out;
    for (auto& request : server->requests())
      if (request.target == devservice::kChatStreamPath) out.push_back(request);
    return out;
  }

  // Requires at least one recorded chat request, since back() on an empty vector is undefined.
  // Check that the run succeeded before calling it.
  nlohmann::json last_body() const { return nlohmann::json::parse(chat_requests().back().body); }

  ScratchDir home;
  std::unique_ptr<devservice::Server> server;
};

TEST_F(RunAsk, LargePromptOnStdinGoesOutAsTheRawStreamTheAppParses) {
  // 200 KiB is more than the 128 KiB Linux accepts for a single argument, so a prompt like this
  // has to come through stdin. The accented letters at the end show that it arrives whole and with
  // its encoding intact.
  const std::string prompt = "tell me about " + std::string(200 * 1024, 'z') + " ünïcode";
  const ToolRun run = ask({"ask", "--raw-sse", "--thread", "conv-7", "--model", "m1"}, "\n  " + prompt + "\n\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string expected;
  for (const auto& event : devservice::agent_reply_events(prompt)) expected += event;
  EXPECT_EQ(run.out, expected) << "standard output holds exactly the gateway's bytes";
  const auto body = last_body();
  EXPECT_EQ(body["message"], prompt) << "stdin is trimmed, nothing else";
  EXPECT_EQ(body["thread_id"], "conv-7");
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["channel"], "kestrelon-cli");
}

TEST_F(RunAsk, PromptStdinReachesTheServiceAsTyped) {
  struct Case {
    const char* name;
    std::string typed;
  };
  // With --prompt-stdin the text is neither trimmed nor judged: blank and empty prompts are sent
  // and the run succeeds. A plain ask strips the same white space and refuses a prompt that is
  // blank.
  const Case cases[] = {
      {"indented first line", "    def f():\n        return 1\n"},
      {"blank lines around", "\n\nhello\n\n"},
      {"only white space", " \t "},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = ask({"ask", "--raw-sse", "--prompt-stdin"}, c.typed);
    ASSERT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
    EXPECT_EQ(last_body()["message"], c.typed) << c.name;
  }
  // Words and the flag together are refused even though stdin holds a usable prompt, so neither
  // source silently wins.
  const ToolRun words = ask({"ask", "--prompt-stdin", "hello"}, "typed");
  EXPECT_EQ(words.exit_code, 1);
  EXPECT_EQ(words.err, "error: --prompt-stdin takes the prompt from stdin, not from words\n");
}

TEST_F(RunAsk, OutputModes) {
  const std::string reply = devservice::agent_reply("hello there");
  struct Mode {
    std::vector<std::string> args;
    std::string out;
  };
  std::string raw;
  for (const auto& event : devservice::agent_reply_events("hello there")) raw += event;
  // Buffered and stream output both end with an added line feed, as the reply has none. With
  // --raw-sse and --stream together the raw events are printed, not the fragments, and a line feed
  // follows them too; --raw-sse alone adds nothing.
  const Mode modes[] = {
      {{"ask", "hello", "there"}, reply + "\n"},
      {{"hello", "there"}, reply + "\n"},  // the bare prompt is the same ask
      {{"ask", "--stream", "hello", "there"}, reply + "\n"},
      {{"ask", "--raw-sse", "--stream", "hello", "there"}, raw + "\n"},
  };
  for (const Mode& mode : modes) {
    const ToolRun run = ask(mode.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, mode.out) << mode.args[1];
  }
}

TEST_F(RunAsk, LineFeedsAtTheEndOfTheReply) {
  // The reply consists of line feeds only, and once they are stripped from its end nothing is
  // left. That counts as an empty reply: the note goes to standard error, standard output stays
  // empty, and the exit code is still 0.
  script_stream(stream_of({devservice::text_event("text_delta", "\n\n"), devservice::end_event()}));
  const ToolRun empty = ask({"ask", "hi"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err,
            "(empty reply — kr-chatroom returned 200 but no assistant text. Set KESTRELON_BRIDGE_DEBUG=1 to dump raw "
            "SSE.)\n");

  script_stream(stream_of({devservice::text_event("text_delta", "ends\n"), devservice::end_event()}));
  const ToolRun streamed = ask({"ask", "--stream", "hi"});
  EXPECT_EQ(streamed.out, "ends\n") << "a reply ending in a line feed gets no second one";
}

TEST_F(RunAsk, FailuresAreOneErrorLineAndExitOne) {
  script_stream(Reply{.status = 403});
  ToolRun run = ask({"ask", "--raw-sse", "hi"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: gateway rejected (403) — VKR may be revoked; ask your agent for a fresh CLI key\n");
  EXPECT_EQ(run.out, "");

  Reply stalled = stream_of({devservice::text_event("text_delta", "so far"), devservice::end_event()});
  // Only the second chunk is delayed, so the first event is printed before the silence begins.
  stalled.chunks[1].first = std::chrono::seconds(60);
  script_stream(stalled);
  {
    // The block limits the variable to this one run. Its value is taken as seconds, as the "1s" in
    // the error shows.
    ScopedEnv idle{{"KESTRELON_BRIDGE_IDLE_TIMEOUT", "1"}};
    run = ask({"ask", "--raw-sse", "hi"});
  }
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: copy sse: idle timeout: no SSE data for 1s\n");
  EXPECT_EQ(run.out, devservice::text_event("text_delta", "so far")) << "the partial stream stays printed";
}

TEST_F(RunAsk, AReaderThatGoesAwayEndsTheAskWithAnError) {
  std::vector<std::string> events(200, ": keep going\n");
  Reply slow = stream_of(events);
  // 200 chunks at 2ms keep the stream going for about 400ms. head leaves after a single byte, so
  // later writes meet a closed pipe while the stream is still running.
  for (auto& chunk : slow.chunks) chunk.first = std::chrono::milliseconds(2);
  script_stream(slow);
  // After -c and the script, bash assigns the next arguments to $0 and $1, here the tool and the
  // error file, so no path needs quoting inside the script. PIPESTATUS[0] is the tool's own
  // status, where $? would be that of head. A death by SIGPIPE would print 141, which is 128 + 13.
  const std::string script = std::string("\"$0\" ask --raw-sse hi 2>\"$1\" | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
  const fs::path err = home.path() / "err";
  base::process::Command command{.program = "bash",
                                 .args = {"-c", script, KESTRELON_TOOL_BINARY, err.native()},
                                 .env = {{"HOME", home.path().native()}, {"KRCHATROOM_HOME", (home.path() / "state").native()}}};
  auto finished = base::process::run(command, {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->stdout_bytes, "1\n") << "exit status 1, not death by SIGPIPE";
  EXPECT_EQ(read_file(err), "error: copy sse: write: Broken pipe\n");
}

TEST_F(RunAsk, PromptAndAttachmentErrorsSendNothing) {
  fs::create_directories(home.path() / "img");
  const fs::path bmp = home.path() / "img" / "shot.bmp";
  write_file(bmp, "BM\x10\x00\x00\x00");
  std::vector<std::string> too_many{"ask"};
  // 21 is one over the limit. The picture is a BMP, which is refused as well, so the expected
  // message also shows that the number is checked before the types.
  for (int i = 0; i < 21; ++i) too_many.insert(too_many.end(), {"--image", bmp.native()});
  too_many.push_back("hi");

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdin_text;
    std::string err;
  };
  const Case cases[] = {
      {{"ask"}, std::nullopt, "error: no prompt given; pass it as an argument or pipe via stdin\n"},
      {{"ask"}, " \n\t", "error: stdin was empty\n"},
      {too_many, std::nullopt, "error: too many images: 21 (max 20 per ask)\n"},
      {{"ask", "--image", bmp.native(), "hi"}, std::nullopt,
       "error: image \"" + bmp.native() + "\" has unsupported type \"image/bmp\" (allowed: jpeg, png, webp, gif)\n"},
      {{"ask", "--files-json", "{}", "hi"}, std::nullopt,
       "error: --files-json: invalid JSON array: invalid type: map, expected a sequence at line 1 column 1\n"},
  };
  for (const Case& test : cases) {
    const ToolRun run = ask(test.args, test.stdin_text);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, test.err);
  }
  // Checked once after the loop, because the server keeps its list across runs: a single chat
  // request from one of the cases would show up here.
  EXPECT_TRUE(chat_requests().empty());
}

TEST_F(RunAsk, ImagesAreTypedByTheirBytesAndFilesGoAlong) {
  fs::create_directories(home.path() / "img");
  // The name says JPEG and the bytes say PNG; the request must carry image/png.
  const fs::path photo = home.path() / "img" / "photo.jpg";
  write_file(photo, std::string(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes));
  const std::string files = R"([{"name":"a.txt","workspace_path":"uploads/a.txt","mime_type":"text/plain","size":12}])";
  const ToolRun run = ask({"ask", "--image", photo.native(), "--files-json", files, "look"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto body = last_body();
  ASSERT_EQ(body["images"].size(), 1u);
  EXPECT_EQ(body["images"][0]["media_type"], "image/png");
  EXPECT_EQ(body["images"][0]["base64_data"], "iVBORw0KGgoAAAAN");
  // Compared as parsed JSON, so key order and spacing do not matter, but names, values and number
  // types do.
  EXPECT_EQ(body["files"], nlohmann::json::parse(files));
}

TEST_F(RunAsk, WithoutALiveLoginNothingIsSent) {
  log_in(base::time::now_s() - 1);  // expired a second ago
  // x.png is never created, yet the error is about the login, so the login is checked before the
  // picture is read. In the second case the note about falling back comes first and the refusal
  // follows on its own line.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"ask", "--image", "x.png", "hi"},
       "error: --image requires a logged-in cli-bridge identity; run: kestrelon login <bundle>\n"},
      {{"ask", "--raw-sse", "--files-json", R"([{"name":"a","workspace_path":"b"}])", "hi"},
       "(--stream/--raw-sse require a logged-in cli-bridge identity; falling back to BYOA buffered mode)\n"
       "error: --files-json requires a logged-in cli-bridge identity; run: kestrelon login <bundle>\n"},
  };
  for (const auto& test : cases) {
    const ToolRun run = ask(test.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, test.err);
  }
  EXPECT_TRUE(chat_requests().empty());
}

TEST_F(RunAsk, DefaultThreadIsTheUtcDay) {
  ASSERT_EQ(ask({"ask", "one"}).exit_code, 0);
  ASSERT_EQ(ask({"ask", "two"}).exit_code, 0);
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first ten characters of the formatted time are its date part, so asks on the same UTC day
  // share one thread.
  const std::string today = "kestrelon-cli-" + base::time::format_utc(std::chrono::system_clock::now()).substr(0, 10);
  for (const auto& request : requests) EXPECT_EQ(nlohmann::json::parse(request.body)["thread_id"], today);
}

TEST_F(RunAsk, VersionNudgeOncePerDayAndOnlyWhenTheGatewayDiffers) {
  // Counts over everything the server has received so far, so the numbers below are running totals
  // for the whole test: 1, still 1, then 2.
  const auto version_requests = [&] {
    return std::ranges::count_if(server->requests(), [](const auto& r) { return r.target == devservice::kVersionPath; });
  };
  const std::string nudge = "(kestrelon v" KESTRELON_VERSION " is behind server v9.9.9 — run `kestrelon update` to upgrade)\n";
  const fs::path marker = home.path() / "state" / ".update-nudge";

  // The working service reports the tool's own version. The check is made, but with nothing to
  // tell no marker is written, so the next ask checks again.
  ASSERT_EQ(ask({"ask", "hi"}).err, "") << "same version: no hint";
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(version_requests(), 1);

  // The spaces and line ending around the version must be stripped: both the hint and the marker
  // are expected to hold a plain v9.9.9.
  server->script("GET", std::string(devservice::kVersionPath), Script::always(Reply{.body = " v9.9.9\r\n"}));
  {
    ScopedEnv off{{"KRCHILD_NO_SELF_UPDATE", "1"}};
    EXPECT_EQ(ask({"ask", "hi"}).err, "");
  }
  EXPECT_EQ(version_requests(), 1) << "the switch sends no version request";

  const ToolRun first = ask({"ask", "hi"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, nudge);
  EXPECT_EQ(read_file(marker), "v9.9.9\n");
  // The marker from the run before silences this one, and the total staying at 2 shows that it
  // also saves the version request.
  EXPECT_EQ(ask({"ask", "hi"}).err, "") << "quiet for a day";
  EXPECT_EQ(version_requests(), 2);

  // The age of the marker is its modification time, not its content. Setting that back 25 hours
  // passes the one-day limit, and the hint returns.
  fs::last_write_time(marker, fs::file_time_type::clock::now() - std::chrono::hours(25));
  EXPECT_EQ(ask({"ask", "hi"}).err, nudge);
}

}  // namespace
}  // namespace tool::testing
