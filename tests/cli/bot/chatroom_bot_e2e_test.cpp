// A bot's whole life with the real binary against the stand-in: created, joined by
// invite, answering through every backend kind from its detached daemon, recovering its
// membership after a forced 401, stopped, and reported on by logs, status, debug and
// doctor.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cli/bot/bot_stand_in.h"
#include "devservice/gateway_routes.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ChatroomBotLife : public ::testing::Test, public BotStandIn {
 protected:
  // The key is a recognisable marker: the test searches the daemon's log for it at the end.
  ChatroomBotLife() : BotStandIn({{"KESTRELON_BOT_TEST_POLL_MS", "100"}, {"OPENAI_API_KEY", "sk-scenario-secret"}}) {}

  void SetUp() override {
    // The cloud agent's login, for the kestrelon backend.
    fs::create_directories(home.path() / "state");
    // The login expires 3600 seconds from now, so it is still valid when the last backend in the
    // table uses it.
    const nlohmann::json bundle{{"d", server->origin() + "/gateway"}, {"c", "ctr1"}, {"k", "kr_test"},
                                {"s", "me"}, {"exp", base::time::now_s() + 3600}};
    write_file(home.path() / "state" / "identity.json", bundle.dump());
  }

  // Runs after a failed ASSERT too. The daemon is detached and would outlive the test, so it is
  // stopped here while the scratch home and the service still exist. An empty id means no agent is
  // left to stop.
  void TearDown() override {
    if (!agent.empty()) tool({"stop", "--agent", agent});
  }

  // The bot's reply to message `seq`, once its daemon has posted it.
  std::optional<devservice::StoredMessage> reply_to(std::int64_t seq) {
    // The steady clock keeps the 30 second limit right even if the wall clock is changed.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& message : host->messages(room.room_id)) {
        // Both conditions are needed: the seq ties the answer to its question, and the sender is
        // the name the test gives the bot through my_name. Running out of time gives nullopt,
        // which callers must assert on.
        if (message.reply_to_seq == seq && message.sender_user_id == "scenario") return message;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The detached child takes its lock a moment after `run` returns.
  bool daemon_running() {
    // The room is part of the pattern, so `room` and `agent` must both be set before this is
    // called. 200 tries with 50 ms pauses wait at least 10 seconds.
    const std::regex running(agent + "  +running pid=[0-9]+  +" + room.room_id);
    for (int i = 0; i < 200; ++i) {
      if (std::regex_search(tool({"status"}).out, running)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // All patches go into one `byoa edit`, because the config is checked after the last one:
  // backend=custom and its backend_cmd are valid only together.
  void set(std::vector<std::string> patches) {
    std::vector<std::string> args = {"byoa", "edit", agent};
    for (auto& patch : patches) args.insert(args.end(), {"--set", std::move(patch)});
    const ToolRun run = tool(args);
    // ASSERT leaves only this helper; the test that called it carries on, with the failure
    // recorded.
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  devservice::CreatedRoom room;
  std::string agent;
};

TEST_F(ChatroomBotLife, AnswersThroughEveryBackendAndReportsOnItself) {
  const ToolRun added = tool({"byoa", "add", "--prefix", "scenario_bot", "--backend", "plain", "--always-reply"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  agent = tool({"id", "--prefix", "scenario_bot"}).out;
  // Drops the newline that `id` prints, since the id is used in arguments, paths and patterns.
  agent.pop_back();
  set({"prompt={content}", "my_name=scenario"});
  room = host->create_room("alice");
  // Joined once, before the loop. Each daemon started later picks up the stored membership, and
  // the bot's user id comes from the my_name set just above.
  const ToolRun joined = tool({"room", "join", room.short_code});
  ASSERT_EQ(joined.exit_code, 0) << joined.err;

  const fs::path handler = home.path() / "handler.sh";
  // The handler gets the message as JSON on standard input. Echoing only the first 40 bytes is
  // enough to show that room_id comes first and seq follows.
  write_file(handler, "#!/bin/sh\nprintf 'handler got %s' \"$(cat | head -c 40)\"\n");
  fs::permissions(handler, fs::perms::owner_all);

  // The patches pile up in one handler.yaml, so the order of the rows matters. The model "sonnet"
  // set for claude would still be there for openai, so that row clears it with "model=" and its
  // answer shows the default, gpt-4o. Answers are compared as prefixes.
  const struct {
    std::vector<std::string> patches;
    std::string question;
    std::string answer;
  } backends[] = {
      {{"backend=codex"}, "q codex", "codex(default): q codex"},
      {{"backend=claude", "model=sonnet"}, "q claude", "claude(sonnet): q claude"},
      {{"backend=openai", "model="}, "q openai", "completion(gpt-4o): q openai"},
      {{"backend=custom", "backend_cmd=printf 'custom:%s' \"$PROMPT\""}, "q custom", "custom:q custom"},
      {{"backend=handler", "handler_path=" + handler.native()}, "q handler",
       "handler got {\"room_id\":\"" + room.room_id + "\",\"seq\":"},
      {{"backend=kestrelon"}, "q cloud", devservice::agent_reply("q cloud")},
  };
  for (const auto& backend : backends) {
    SCOPED_TRACE(backend.patches.front());
    set(backend.patches);
    // Settings are changed while no daemon runs, so each round's daemon starts with the new
    // backend.
    const ToolRun started = tool({"run"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    EXPECT_TRUE(started.out.starts_with("  ✓ kestrelon daemon started for agent=" + agent)) << started.out;
    // The lock must be held before the second `run`, or that run might start a daemon of its own
    // instead of being refused.
    ASSERT_TRUE(daemon_running());
    EXPECT_TRUE(tool({"run"}).err.starts_with("error: daemon for agent \"" + agent + "\" already running (pid="));
    const auto seq = host->add_message(room.room_id, "alice", backend.question);
    const auto reply = reply_to(seq);
    ASSERT_TRUE(reply) << read_file(home.path() / "state" / agent / "agent.log");
    EXPECT_TRUE(reply->content.starts_with(backend.answer)) << reply->content;
    // The next round depends on this: a daemon still running would make its `run` fail.
    const ToolRun stopped = tool({"stop"});
    EXPECT_EQ(stopped.out, "  ✓ stopped agent=" + agent + "\n") << stopped.err;
  }

  // A forced 401: the membership comes back through the identity token.
  set({"backend=plain"});
  ASSERT_EQ(tool({"run"}).exit_code, 0);
  // The token the bot stored is now refused with 401. The question is added after that, so a reply
  // to it proves that the bot got a new token and did not lose the message.
  host->revoke_member_tokens(room.room_id);
  const auto seq = host->add_message(room.room_id, "alice", "after the 401");
  ASSERT_TRUE(reply_to(seq));
  ASSERT_EQ(tool({"stop"}).exit_code, 0);

  // Read after `stop`, so that the last daemon's closing lines are in the file.
  const std::string log = read_file(home.path() / "state" / agent / "agent.log");
  EXPECT_NE(log.find("recovered via identity_token reissue"), std::string::npos) << log;
  EXPECT_NE(log.find("shutdown requested; exiting"), std::string::npos);
  EXPECT_EQ(log.find("sk-scenario-secret"), std::string::npos) << "no key in the log";
  // Searching for the prefixes finds a token whatever its value is.
  for (const auto& name : {"mt_", "it_"}) EXPECT_EQ(log.find(name), std::string::npos) << "no token in the log";

  const ToolRun logs = tool({"logs", "-n", "1"});
  EXPECT_EQ(logs.exit_code, 0);
  EXPECT_EQ(logs.out, "shutdown requested; exiting\n");
  EXPECT_TRUE(std::regex_search(tool({"status"}).out, std::regex(agent + "  +stopped  +" + room.room_id + "  +" +
                                                                 "scenario  +2[34]h[0-9]{2}m")));
  // The agent was made with --always-reply, so this text needs no mention. --post sends the result
  // to the room although no daemon is running.
  const ToolRun debug = tool({"debug", "--room", room.room_id, "--post", "dry", "run"});
  ASSERT_EQ(debug.exit_code, 0) << debug.err;
  EXPECT_NE(debug.out.find("  ✓ posted as seq="), std::string::npos) << debug.out;
  EXPECT_EQ(debug.out.find("mt_"), std::string::npos) << "no token in debug output";
  const ToolRun doctor = tool({"doctor"});
  // A stopped daemon without a pidfile is not a failed check; only a stale pidfile is.
  EXPECT_EQ(doctor.exit_code, 0) << doctor.out << doctor.err;
  EXPECT_TRUE(doctor.out.ends_with("\nall checks passed.\n")) << doctor.out;
}

// Alive and not a zombie waiting for its reaper.
bool process_alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain blanks or ')', so the last one
  // is taken. The state letter is two places on: in "123 (sh) S 1" the ')' is at 7 and the S at 9.
  // Text without a ')' counts as not alive.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(ChatroomBotLife, RemovingAnAgentStopsItsDaemonFirst) {
  ASSERT_EQ(tool({"byoa", "add", "--prefix", "removed_bot", "--backend", "plain"}).exit_code, 0);
  agent = tool({"id", "--prefix", "removed_bot"}).out;
  agent.pop_back();
  room = host->create_room("alice");
  ASSERT_EQ(tool({"room", "join", room.invite_code}).exit_code, 0);
  ASSERT_EQ(tool({"run"}).exit_code, 0);
  ASSERT_TRUE(daemon_running());
  const fs::path folder = home.path() / "state" / agent;
  // The pid has to be read now, because removal deletes the folder with the pidfile in it.
  const pid_t daemon = std::stoi(read_file(folder / "agent.pid"));

  const ToolRun removed = tool({"byoa", "remove", agent, "--force"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_NE(removed.out.find("  ✓ stopped agent=" + agent + "\n"), std::string::npos) << removed.out;
  // Allows about 5 seconds for the process to go; a zombie already counts as gone.
  for (int i = 0; i < 500 && process_alive(daemon); ++i) std::this_thread::sleep_for(10ms);
  // Read once, so the check and the clean-up below act on the same answer.
  const bool still_running = process_alive(daemon);
  EXPECT_FALSE(still_running) << "the daemon outlived its agent";
  // Keeps a failed run from leaving a detached daemon behind.
  if (still_running) ::kill(daemon, SIGKILL);
  EXPECT_FALSE(fs::exists(folder));
  // Tells TearDown that there is no agent left to stop.
  agent.clear();
}

}  // namespace
}  // namespace tool::testing
