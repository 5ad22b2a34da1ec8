// Long-lived work beside short commands, through the application's command table on the
// headless platform: chat turns whose tool stalls and a picker the user leaves open hold
// no thread that short commands need, and quitting stops the running turns as the stop
// command does, within a bound, with their replies kept as incomplete.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/chat/chat_fixture.h"
#include "app/chat/stop_turns.h"
#include "app/run.h"
#include "app/settings/scratch.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using platform::Json;
using test_support::ChatFixture;
using test_support::ScopedEnv;
using test_support::TempFolder;

constexpr std::size_t kTurns = 16;
// Generous bounds: what they catch is a wait as long as a turn (a minute here), not
// slowness.
constexpr auto kPrompt = 5s;
constexpr auto kQuitBound = 10s;

Json send_args(std::size_t turn) {
  return Json{{"args", {{"conversation_id", "conv-" + std::to_string(turn)}, {"text", "hi"}}}};
}

// The stalled asks' process groups, as the stand-in tool recorded them.
std::vector<int> stalled_groups(const ChatFixture& fixture) {
  std::vector<int> groups;
  std::ifstream lines(fixture.data_dir() / "bin" / "stalled");
  for (int group = 0; lines >> group;) groups.push_back(group);
  return groups;
}

// Processes of the group that still run (a zombie no one reaps does not count).
int live_members(int group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(text.substr(after_name + 1));
    char state = 0;
    int parent = 0, process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') ++live;
  }
  return live;
}

// Stops the stalled turns before the fixture's runtime joins their threads.
struct TurnsEnded {
  ChatFixture& fixture;
  ~TurnsEnded() { (void)chat::end_turns_for_exit(fixture.state(), fixture.runtime()); }
};

class LongLivedWorkTest : public testing::Test {
 protected:
  // Quitting stops the agent shell daemon under the tool's state root: never the user's.
  TempFolder state_root_;
  ScopedEnv state_env_{"KRCHATROOM_HOME", state_root_.path().string()};
};

TEST_F(LongLivedWorkTest, ShortCommandsAnswerWhileTurnsStallAndAPickerIsOpen) {
  ChatFixture fixture;
  const TurnsEnded ended{fixture};
  fixture.install_tool_script("stalling_ask.sh");
  std::vector<std::uint64_t> turns;
  for (std::size_t turn = 0; turn < kTurns; ++turn) turns.push_back(fixture.invoke("chat_send", send_args(turn)));
  fixture.harness().leave_next_dialog_open();
  const std::uint64_t picker = fixture.invoke("chat_pick_files", Json::object());

  for (const std::string command : {"cli_status", "settings_get"}) {
    const std::uint64_t call = fixture.invoke(command, Json::object());
    ASSERT_TRUE(fixture.eventually([&] { return fixture.answer(call).has_value(); }, kPrompt)) << command << " starved";
    EXPECT_TRUE(fixture.answer(call)->has_value()) << command << ": " << fixture.answer(call)->error().dump();
  }
  ASSERT_TRUE(fixture.eventually(
      [&] { return stalled_groups(fixture).size() == kTurns && fixture.harness().open_dialogs() == 1; }, kPrompt))
      << "every turn runs at once, and so does the picker";
  EXPECT_FALSE(fixture.answer(picker).has_value());

  ASSERT_TRUE(fixture.harness().close_open_dialog(std::vector<std::filesystem::path>{"/tmp/a.txt"}));
  ASSERT_TRUE(fixture.eventually([&] { return fixture.answer(picker).has_value(); }, kPrompt));
  EXPECT_EQ(fixture.answer(picker)->value_or(Json()).dump(), R"(["/tmp/a.txt"])");
  for (std::uint64_t turn : turns) EXPECT_FALSE(fixture.answer(turn).has_value()) << "the turns still stall";
}

struct QuitCase {
  const char* name;
  bool tool_ignores_term;  // then only SIGKILL ends it
};

TEST_F(LongLivedWorkTest, QuittingStopsRunningTurnsWithinTheBound) {
  for (const QuitCase& c : {QuitCase{"tool ends on SIGTERM", false}, QuitCase{"tool ignores SIGTERM", true}}) {
    SCOPED_TRACE(c.name);
    ChatFixture fixture(on_run_event);
    fixture.install_tool_script("stalling_ask.sh");
    if (c.tool_ignores_term) std::ofstream(fixture.data_dir() / "bin" / "ignore-term");
    for (std::size_t turn = 0; turn < kTurns; ++turn) fixture.invoke("chat_send", send_args(turn));
    ASSERT_TRUE(fixture.eventually([&] { return stalled_groups(fixture).size() == kTurns; }, kPrompt));
    // The first piece of every reply has been taken in before the quit.
    ASSERT_TRUE(fixture.eventually([&] { return fixture.events("chat:chunk").size() == kTurns; }, kPrompt));

    const auto started = std::chrono::steady_clock::now();
    fixture.app().request_exit();
    ASSERT_TRUE(fixture.harness().run_until([&] { return fixture.harness().exit_code().has_value(); }, kQuitBound));
    fixture.runtime().shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kQuitBound);

    for (std::size_t turn = 0; turn < kTurns; ++turn) {
      const auto messages = fixture.messages("conv-" + std::to_string(turn));
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[1].status, "incomplete") << turn;
      EXPECT_EQ(messages[1].content, "part") << turn;
    }
    for (int group : stalled_groups(fixture)) EXPECT_EQ(live_members(group), 0) << "group " << group;
  }
}

TEST_F(LongLivedWorkTest, ATurnThatStartsWhileQuittingIsStoppedAsItsToolStarts) {
  ChatFixture fixture;
  fixture.install_tool_script("stalling_ask.sh");
  {
    std::lock_guard lock(fixture.state().runs_mutex);
    fixture.state().quitting = true;  // as the exit leaves it once it has stopped the running turns
  }
  const platform::Answer answer = fixture.call("chat_send", send_args(0));
  ASSERT_TRUE(answer.has_value()) << answer.error().dump();
  EXPECT_EQ(fixture.messages("conv-0")[1].status, "incomplete");
}

}  // namespace
}  // namespace app
