#include "cli/handler/exec_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "cli/scratch.h"

namespace tool::handler {
namespace {

using ::testing::HasSubstr;

const ExecTimings kQuick{.kill_grace = std::chrono::milliseconds(200), .drain_grace = std::chrono::milliseconds(100)};

struct CapCase {
  std::string name;
  std::string text;
  std::int64_t byte_cap;
  std::string want;
  std::int64_t lines;
  bool truncated;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

std::string numbered(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\n";
  return out;
}

class CapLinesTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(CapLinesTest, CapsLinesThenBytes) {
  const auto& c = GetParam();
  const auto capped = cap_lines(c.text, kOutputLineCap, c.byte_cap);
  EXPECT_EQ(capped.text, c.want);
  EXPECT_EQ(capped.lines, c.lines);
  EXPECT_EQ(capped.truncated, c.truncated);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapLinesTest,
    ::testing::Values(CapCase{"empty", "", 10, "", 0, false},
                      CapCase{"no_final_newline", "a\nb", 100, "a\nb", 2, false},
                      CapCase{"exactly_200_lines_unchanged", numbered(200), 1 << 20, numbered(200), 200, false},
                      CapCase{"300_lines_keep_200_without_final_newline", numbered(300), 1 << 20,
                              numbered(200).substr(0, numbered(200).size() - 1), 300, true},
                      CapCase{"bytes_cut_inside_a_character", "h\xc3\xa9llo", 2, "h\xc3", 1, true}),
    [](const auto& p) { return p.param.name; });

TEST(SplitCwd, TheLastMarkerDecidesAndOnlyTheWrappersNewlineGoes) {
  const std::string marker = "\x1e__kr_cwd__\x1e";
  auto split = split_cwd("out\n\n" + marker + "/fake\n" + "\n" + marker + "/real\n", "/fb");
  EXPECT_EQ(split.dir, "/real");
  EXPECT_EQ(split.output, "out\n\n" + marker + "/fake\n");
  split = split_cwd("no marker\n", "/fb");
  EXPECT_EQ(split.dir, "/fb");
  EXPECT_EQ(split.output, "no marker\n");
  EXPECT_EQ(split_cwd("x\n" + marker + "  \n", "/fb").dir, "/fb");
}

class ExecHandlerTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch;
  shell::ExecPolicy allow_all{shell::ExecPolicyData{.allow = {"//"}}};
  // Commands may write into the scratch folder's transfer folder only.
  std::filesystem::path transfer = scratch.path() / "transfer";
  shell::FilePolicy files{shell::FilePolicyData{}, shell::FileGateSetup{transfer.string(), false, {}}};
  WorkingDir cwd{scratch.path().string()};
  std::unique_ptr<shell::Confinement> unconfined = shell::Confinement::off();

  bridge::ExecResult exec(const std::string& cmd, const std::string& dir = {}, std::int64_t timeout_ms = 0) {
    bridge::InFrame frame{.type = "exec", .id = "e1", .cmd = cmd, .cwd = dir, .timeout_ms = timeout_ms};
    return handle_exec({}, allow_all, files, *unconfined, cwd, frame, kQuick);
  }
};

TEST_F(ExecHandlerTest, RedirectionsAreJudgedFromTheFolderTheCommandStartsIn) {
  std::filesystem::create_directory(transfer);
  EXPECT_EQ(exec("echo hi > out.txt", transfer.string()).status, "exited");
  EXPECT_EQ(testing::read_file(transfer / "out.txt"), "hi\n");
  EXPECT_EQ(exec("cd transfer").cwd, transfer.string());
  EXPECT_EQ(exec("echo again >> out.txt").status, "exited");  // the connection's folder now
  EXPECT_EQ(testing::read_file(transfer / "out.txt"), "hi\nagain\n");

  const auto outside = exec("echo hi > out.txt", scratch.path().string());
  EXPECT_EQ(outside.status, "denied");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out.txt"));
}

TEST_F(ExecHandlerTest, ACdCarriesOverToTheNextCommand) {
  const auto sub = scratch.path() / "sub";
  std::filesystem::create_directory(sub);
  const auto first = exec("cd sub");
  EXPECT_EQ(first.status, "exited");
  EXPECT_EQ(first.cwd, sub.string());
  const auto second = exec("pwd", "~");
  EXPECT_EQ(second.stdout_text, sub.string() + "\n");
  EXPECT_EQ(second.cwd, sub.string());
  EXPECT_EQ(second.stdout_lines, 1);
}

TEST_F(ExecHandlerTest, ExitStatusAndExitThatSkipsTheWrapper) {
  const auto failed = exec("echo oops >&2; false");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stderr_text, "oops\n");
  const auto exited = exec("exit 3");
  EXPECT_EQ(exited.status, "exited");
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_EQ(exited.cwd, scratch.path().string());
  EXPECT_EQ(exited.stdout_text, "");
}

TEST_F(ExecHandlerTest, MissingDirectoryIsAnErrorAndKeepsTheConnectionsDirectory) {
  const auto result = exec("true", (scratch.path() / "nope").string());
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_EQ(result.cwd, "");
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(cwd.get(), scratch.path().string());
}

TEST_F(ExecHandlerTest, RefusedCommandRunsNothing) {
  shell::ExecPolicy deny_all{shell::ExecPolicyData{}};
  const auto marker = scratch.path() / "ran";
  bridge::InFrame frame{.type = "exec", .id = "e", .cmd = "touch " + marker.string()};
  const auto result = handle_exec({}, deny_all, files, *unconfined, cwd, frame, kQuick);
  EXPECT_EQ(result.status, "denied");
  EXPECT_EQ(result.error, "blocked by local exec policy");
  EXPECT_EQ(result.cwd, "");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ExecHandlerTest, TimeLimitEndsTheGroupAndAnEscapedHolderOfThePipesCannotHangTheAnswer) {
  // The first sleep is a child of the shell (same group); the setsid one leaves the
  // group and keeps the output pipes open for a long time.
  const auto result = exec("setsid sleep 30 & sleep 30", {}, 200);
  EXPECT_EQ(result.status, "timeout");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.error, "command timed out");
  EXPECT_LT(result.duration_ms, 10000) << "the answer waited for the escaped process";
}

TEST_F(ExecHandlerTest, DaemonStopEndsARunningCommand) {
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  bridge::InFrame frame{.type = "exec", .id = "e", .cmd = "sleep 30"};
  const auto result = handle_exec(stop.get_token(), allow_all, files, *unconfined, cwd, frame, kQuick);
  EXPECT_EQ(result.status, "exited");
  EXPECT_EQ(result.exit_code, -1);
}

}  // namespace
}  // namespace tool::handler
