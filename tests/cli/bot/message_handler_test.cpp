// The handler: the gate, the template, the reply's shaping, and each backend's command
// line as the fake vendor programs, the chat-completions stand-in and user scripts see it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/bot/backend_invoke.h"
#include "cli/bot/message_handler.h"
#include "cli/scratch.h"
#include "devservice/chat_completions_routes.h"
#include "devservice/gateway_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Goes to the front of PATH in the Backends fixture, so a bare program name such as codex finds
// the fake in this folder first.
const std::string kFakeBackends = std::string(KESTRELON_TEST_DATA) + "/bot/fake_backends";

// The prompt template is the bare message text, so a test can compare what a backend received with
// the content it sent.
bot::Config agent(std::string backend) {
  return bot::Config{.my_name = "owl_bot", .backend = std::move(backend), .prompt = "{content}"};
}

// Room rm_1 and seq 7 are fixed here and come back in the expected prompt and JSON texts further
// down, so changing them means changing those too.
bot::Message from(std::string sender, std::string content, std::string via = "web") {
  return bot::Message{.room_id = "rm_1", .seq = 7, .sender_user_id = std::move(sender), .via = std::move(via),
                      .content = std::move(content)};
}

TEST(MessageGate, WhoIsAnswered) {
  const struct {
    const char* label;
    bool always_reply;
    bot::Message message;
    bool taken;
    const char* reason;
  } cases[] = {
      {"self", true, from("owl_bot", "hi @owl_bot"), false, "sender is self"},
      {"system", true, from("svc", "x joined", "system"), false, "system message"},
      {"always", true, from("u1", "anything"), true, "always_reply=true"},
      {"mention", false, from("u1", "hey @owl_bot!"), true, "mention @owl_bot"},
      {"case_sensitive", false, from("u1", "hey @Owl_bot"), false, "no mention (@owl_bot) and always_reply=false"},
  };
  for (const auto& test : cases) {
    auto config = agent("plain");
    config.always_reply = test.always_reply;
    const auto decision = bot::process({}, config, test.message);
    EXPECT_EQ(decision.should_reply, test.taken) << test.label;
    EXPECT_EQ(decision.reason, test.reason) << test.label;
    // The reply is empty exactly when the gate refuses. The plain backend makes this checkable,
    // since it gives a non-empty text for every message it is handed.
    EXPECT_EQ(decision.reply.empty(), !test.taken) << test.label;
  }
}

TEST(MessageGate, RoomIdentityWinsOverMyName) {
  auto config = agent("plain");
  // All three values differ from my_name, so falling back to "owl_bot" would fail both checks: the
  // first sender would not be recognised as the bot, and "@Owl" would not be a mention.
  const bot::BotIdentity identity{.user_id = "u_bot", .user_name = "Owl", .mention_key = "@Owl"};
  EXPECT_EQ(bot::process_with_identity({}, config, {}, from("u_bot", "@Owl"), identity).reason, "sender is self");
  EXPECT_EQ(bot::process_with_identity({}, config, {}, from("u2", "@Owl hi"), identity).reason, "mention @Owl");
}

TEST(PromptTemplate, OnePassAndBracesKept) {
  // The content itself holds a placeholder. Rendering must not scan inserted text again, or
  // "{sender}" here would turn into "u1" and a sender could pull template values into the prompt.
  // The unclosed "{nope" in the template stays as it is.
  bot::Message message = from("u1", "about {sender} and {unknown}");
  EXPECT_EQ(bot::render_prompt("{content}/{sender}/{seq} {my_name} {room_id} {via} {nope", "Owl", message),
            "about {sender} and {unknown}/u1/7 Owl rm_1 web {nope");
}

// A custom backend printing exactly what the test wants the backend to have said.
bot::Decision with_output(const std::string& printf_text) {
  auto config = agent("custom");
  config.always_reply = true;
  // The text becomes a printf format inside single quotes, so it must hold no single quote and no
  // percent sign. Escapes are passed with a doubled backslash and turned into bytes by the shell's
  // printf.
  config.backend_cmd = "printf '" + printf_text + "'";
  return bot::process({}, config, from("u1", "x"));
}

TEST(ReplyShaping, TrimSilenceAndCap) {
  EXPECT_TRUE(with_output("\\n\\n").silent);
  EXPECT_TRUE(with_output("[SILENT] not posted").silent);
  // The marker counts at the very start of the output. One space before it makes an ordinary
  // reply, and that space survives because trimming works on the end alone.
  EXPECT_EQ(with_output(" [SILENT]").reply, " [SILENT]");
  const auto ok = with_output("ok\\r\\n  ");
  EXPECT_EQ(ok.reply, "ok");
  // The raw output keeps what the reply loses, here the carriage return, the newline and two
  // spaces.
  EXPECT_EQ(ok.raw_output, "ok\r\n  ");
  EXPECT_EQ(with_output(std::string(3800, 'a')).reply.size(), 3800u);
  // The cap is 3800 bytes with the ellipsis included. 3800 bytes pass whole; 3801 are cut to 3797
  // plus the three bytes of "…", which is 3800 again.
  const auto cut = with_output(std::string(3801, 'a')).reply;
  EXPECT_EQ(cut, std::string(3797, 'a') + "…");
  // Byte 3797 is the second byte of "é": the cut goes before the character.
  const auto boundary = with_output(std::string(3796, 'a') + "é" + std::string(10, 'b')).reply;
  // 3796 + 2 + 10 = 3808 bytes go in and 3796 + 3 = 3799 come out, one under the cap, because half
  // a character would be invalid UTF-8.
  EXPECT_EQ(boundary, std::string(3796, 'a') + "…");
}

class Backends : public ::testing::Test {
 protected:
  // The old PATH stays behind the fakes, since the custom backends still need real tools such as
  // sleep, head and tr.
  ScopedEnv path{{"PATH", kFakeBackends + ":" + std::string(std::getenv("PATH"))}};
};

TEST_F(Backends, VendorProgramsGetTheTextWhereItCannotBeAnOption) {
  auto codex = agent("codex");
  // The prompt looks like an option on purpose. For codex it follows a "--" argument, as the error
  // text in FailuresNameTheProgramAndStderrTail shows, which ends option parsing.
  EXPECT_EQ(bot::invoke_raw({}, codex, "--help me").value(), "codex(default): --help me\n");
  codex.model = "gpt-5";
  EXPECT_EQ(bot::invoke_raw({}, codex, "-x").value(), "codex(gpt-5): -x\n");
  auto claude = agent("claude");
  EXPECT_EQ(bot::invoke_raw({}, claude, "--model evil\nline two").value(), "claude(default): --model evil\nline two\n");
}

TEST_F(Backends, CustomGetsPromptAndModelInTheEnvironment) {
  auto config = agent("custom");
  // "${MODEL-unset}" prints "unset" only if the variable does not exist. The expected text ends
  // right after the bar, so without a configured model MODEL is present but empty.
  config.backend_cmd = "printf '%s|%s' \"$PROMPT\" \"${MODEL-unset}\"";
  // The shell does not run commands found in the result of a variable expansion, so the prompt
  // comes back letter for letter. Pasting it into the command text would execute it.
  EXPECT_EQ(bot::invoke_raw({}, config, "$(touch /tmp/pwned) `x`").value(), "$(touch /tmp/pwned) `x`|");
  config.backend_cmd.clear();
  EXPECT_EQ(bot::invoke_raw({}, config, "x").error(), "backend=custom but backend_cmd is empty");
  // The handler is no backend for invoke_raw; it is reached through process_with_identity, as
  // HandlerScriptReadsTheMessageAsJson does.
  EXPECT_EQ(bot::invoke_raw({}, agent("handler"), "x").error(), "unknown backend \"handler\"");
  EXPECT_EQ(bot::invoke_raw({}, agent("plain"), "four").value(), "(plain) 4 chars from backend");
}

TEST_F(Backends, FailuresNameTheProgramAndStderrTail) {
  auto error = bot::invoke_raw({}, agent("codex"), "please dev:fail").error();
  EXPECT_TRUE(error.starts_with("codex [exec --skip-git-repo-check -- please dev:fail]: exit status 3")) << error;
  EXPECT_TRUE(error.ends_with("(stderr: fake codex: asked to fail)")) << error;
}

// Alive and not a zombie (an orphan may wait long for its reaper in a container).
bool running(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name in this file stands in parentheses and may hold spaces or parentheses itself,
  // so the search starts from the end. In "42 (a) b) S 1" the last ")" is at 8 and the state
  // letter at 10. A text without ")" counts as not running.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(Backends, TimeLimitKillsTheWholeGroup) {
  ScratchDir dir;
  const fs::path marker = dir.path() / "grandchild.pid";
  auto config = agent("custom");
  // The backend leaves a grandchild behind; the time limit must end it too.
  config.backend_cmd = "sleep 1000 & echo $! > " + marker.native() + "; wait";
  const auto started = std::chrono::steady_clock::now();
  auto result = bot::invoke_raw(bot::CallContext{}.within(500ms), config, "x");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("process group killed"), std::string::npos) << result.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  const pid_t grandchild = std::stoi(read_file(marker));
  // A kill is delivered at once but the process needs a moment to die, so the check waits briefly.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(running(grandchild)) << "the grandchild outlived the time limit";
}

// A signalled process finishes dying on its own time; give it a few seconds at most.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500 && running(pid); ++i) std::this_thread::sleep_for(10ms);
  // The loop ends either because the process is gone or after 500 waits of 10 ms, so the state is
  // read once more.
  return !running(pid);
}

TEST_F(Backends, WhatABackendLeavesBehindEndsWithIt) {
  ScratchDir dir;
  const fs::path marker = dir.path() / "helper.pid";
  // One helper keeps the output pipe open, one lets go of it.
  for (const std::string helper : {"sleep 1000 &", "sleep 1000 >/dev/null 2>&1 &"}) {
    auto config = agent("custom");
    config.backend_cmd = helper + " echo $! > " + marker.native() + "; echo done";
    EXPECT_EQ(bot::invoke_raw({}, config, "x").value(), "done\n") << helper;
    const pid_t left_behind = std::stoi(read_file(marker));
    const bool ended = ends_soon(left_behind);
    EXPECT_TRUE(ended) << helper << ": the helper outlived its backend";
    // The failed check above does not end the test, so a surviving sleep is still removed here
    // instead of staying on the machine.
    if (!ended) ::kill(left_behind, SIGKILL);
  }
}

long peak_resident_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports this value in KiB. It is the highest mark so far and does not fall when memory
  // is freed, so a short spike between two readings still shows.
  return usage.ru_maxrss * 1024L;
}

TEST_F(Backends, EndlessStandardErrorIsKeptAsATail) {
  auto config = agent("custom");
  config.backend_cmd = "head -c 268435456 /dev/zero | tr '\\0' x >&2; echo ' last words' >&2; exit 3";
  const long before = peak_resident_bytes();
  auto result = bot::invoke_raw({}, config, "x");
  ASSERT_FALSE(result);
  // The tail is 500 bytes long: 488 of "x", the 11 of " last words" and the final newline, which
  // the message leaves out.
  EXPECT_TRUE(result.error().ends_with("exit status 3 (stderr: " + std::string(488, 'x') + " last words)"))
      << result.error().substr(0, 200);
  EXPECT_LT(peak_resident_bytes() - before, 64L << 20) << "256 MiB of standard error were held in memory";
}

TEST_F(Backends, FloodingIsCutOff) {
  // Unlike standard error, which is shortened to its tail, too much standard output makes the
  // whole call fail.
  auto result = bot::invoke_raw({}, agent("codex"), "dev:flood");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("output exceeds"), std::string::npos) << result.error();
}

// The backend call, with its stop requested from another thread after `delay`.
std::expected<std::string, std::string> invoke_stopped_after(std::chrono::milliseconds delay, const bot::Config& config,
                                                             std::string_view prompt) {
  std::stop_source stop;
  // Declared after the stop source, so it is destroyed first: its destructor joins the thread
  // while the captured `stop` and `delay` still exist. A call that ends early therefore still
  // waits out the rest of the delay.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(delay);
    stop.request_stop();
  });
  return bot::invoke_raw(bot::CallContext{.stop = stop.get_token()}, config, prompt);
}

TEST_F(Backends, AStopEndsARunningBackend) {
  const auto started = std::chrono::steady_clock::now();
  auto result = invoke_stopped_after(300ms, agent("codex"), "dev:hang");
  ASSERT_FALSE(result);
  // The bound is generous for slow machines; it only has to tell a stopped backend from one that
  // was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST_F(Backends, HandlerScriptReadsTheMessageAsJson) {
  ScratchDir dir;
  const fs::path script = dir.path() / "handler.sh";
  // The script saves its standard input for the checks below and prints three environment values,
  // which become the reply.
  write_file(script, "#!/bin/sh\ncat > \"$KRCHAT_HANDLER_LOG_DIR/in.json\"\n"
                     "printf '%s %s %s' \"$KRCHAT_ROOM_ID\" \"$KRCHAT_USER_ID\" \"$KRCHAT_SESSION_ID\"\n");
  fs::permissions(script, fs::perms::owner_all);
  auto config = agent("handler");
  config.handler_path = script.native();
  // One MiB is more than Linux accepts as a single argument or environment string, and more than a
  // pipe usually holds, so the message must be fed in while the script reads.
  std::string content(1 << 20, 'x');
  // A zero byte and an escape character must be written as JSON escapes and come back unchanged.
  content[10] = '\0';
  content[11] = '\x1b';
  const bot::Session session{.bot_user_id = "owl_bot", .session_id = "s1", .log_dir = dir.path().native()};
  // The bot's own message reaches the script too: it does its own gating.
  const auto decision = bot::process_with_identity({}, config, session, from("owl_bot", content), {});
  ASSERT_FALSE(decision.error) << *decision.error;
  EXPECT_EQ(decision.reason, "delegated to handler " + script.native());
  EXPECT_EQ(decision.reply, "rm_1 owl_bot s1");
  const auto json = nlohmann::json::parse(read_file(dir.path() / "in.json"));
  EXPECT_EQ(json["content"].get<std::string>(), content);
  EXPECT_FALSE(json.contains("reply_to_seq"));
  EXPECT_FALSE(json.contains("created_at"));
  // Compared as text, so the order of the keys is fixed too, and optional fields without a value
  // are left out, not written as null.
  EXPECT_EQ(bot::message_json(from("u", "c")),
            R"({"room_id":"rm_1","seq":7,"sender_user_id":"u","via":"web","content":"c"})");
}

TEST(ChatCompletionsBackend, KeyInAHeaderNeverInTheScript) {
  auto server = devservice::Server::start();
  ASSERT_TRUE(server);
  devservice::install_chat_completions_routes(**server);
  const std::string key = "sk-test-secret-4242";
  ScopedEnv env{{"KESTRELON_DEV_SERVICE", (*server)->origin()}, {"OPENAI_API_KEY", key}};
  auto config = agent("openai");
  auto program = bot::backend_program(config, "hello 'quoted' $HOME");
  ASSERT_TRUE(program);
  // Arguments can be read by other users in the process list, so the key must not be among them.
  // backend_program builds the command without running it, which lets the test look.
  for (const auto& arg : program->args) EXPECT_EQ(arg.find(key), std::string::npos);
  EXPECT_EQ(bot::invoke_raw({}, config, "hello 'quoted' $HOME").value(),
            "completion(gpt-4o): hello 'quoted' $HOME\n");
  const auto requests = (*server)->requests();
  // One request, from invoke_raw; building the program above sent nothing.
  ASSERT_EQ(requests.size(), 1u);
  bool bearer = false;
  for (const auto& [name, value] : requests[0].headers) bearer = bearer || value == "Bearer " + key;
  EXPECT_TRUE(bearer);
  ScopedEnv no_key{{"OPENAI_API_KEY", ""}};
  const auto missing = bot::invoke_raw({}, config, "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("env var OPENAI_API_KEY is not set"), std::string::npos);
}


// The cloud agent's backend: the gateway of the saved login, and a daemon's stop ends a
// reply that never comes.
TEST(CloudAgentBackend, AsksTheGatewayAndStopsOnRequest) {
  ScratchDir home;
  ScopedEnv env{{"KRCHATROOM_HOME", home.path().native()}};
  auto server = devservice::Server::start();
  ASSERT_TRUE(server);
  devservice::install_working_service(**server);
  const nlohmann::json bundle{{"d", (*server)->origin() + "/gateway"}, {"c", "ctr1"}, {"k", "kr_test"}, {"s", "me"}};
  write_file(home.path() / "identity.json", bundle.dump());
  EXPECT_EQ(bot::invoke_raw({}, agent("kestrelon"), "hello").value(), devservice::agent_reply("hello"));

  (*server)->script("POST", std::string(devservice::kChatStreamPath),
                    devservice::Script::always(devservice::Reply{
                        .headers = {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}},
                        .stall_after_status = true}));
  const auto started = std::chrono::steady_clock::now();
  auto stalled = invoke_stopped_after(300ms, agent("kestrelon"), "hello");
  ASSERT_FALSE(stalled) << *stalled;
  EXPECT_EQ(stalled.error(), "read SSE: context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace tool::testing
