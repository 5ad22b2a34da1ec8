/*
 * Runs a small shell script in place of the tool and checks how run and stream turn its exit,
 * signal, output or failure to start into a result. run returns the collected output at the end,
 * whereas stream hands text to a callback while the tool is still working. Both log one event per
 * call, which the tests read back from a capture shared by the whole process, so it has to be
 * cleared before events are counted.
 */
#include "app/tool/spawn.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/log_capture.h"

namespace app::tool::spawn {

// Readable failure messages; outside the unnamed namespace so gtest finds them.
template <class T>
void print_result(const std::expected<T, CliError>& result, std::ostream* os) {
  // The Output branch below has to be if constexpr: with void as T there is no stdout_text to
  // read, and a plain if would not compile.
  if (!result) {
    *os << result.error().debug();
  } else if constexpr (std::is_same_v<T, Output>) {
    *os << "Output { stdout: \"" << result->stdout_text << "\", stderr: \"" << result->stderr_text << "\" }";
  } else {
    *os << "success";
  }
}
void PrintTo(const std::expected<Output, CliError>& result, std::ostream* os) { print_result(result, os); }
void PrintTo(const std::expected<void, CliError>& result, std::ostream* os) { print_result(result, os); }

namespace {

using namespace std::chrono_literals;
using test_support::CapturedValue;
using test_support::LogCapture;

// Events are picked from the capture by this exact name, so it must equal the one the code under
// test logs with.
constexpr std::string_view target = "kestrelon_app_lib::cli::spawn";

// A stand-in for the tool: its first argument picks what it does.
constexpr const char* tool_script = R"(#!/bin/sh
case "$1" in
  --version) echo "kestrelon 0.5.48" ;;
  fail) echo word >&2; exit 3 ;;
  blank-fail) printf '  \n' >&2; exit 3 ;;
  killed) kill -KILL $$ ;;
  bad-bytes) printf 'a\377b' ;;
  noisy) echo "just a warning" >&2 ;;
  echo-input) cat ;;
  pid) echo $$ ;;
  hang) sleep 1000 ;;
  # Writes $3, waits until the test has seen a chunk (or gives up), then writes $4.
  handshake)
    printf "$3"
    i=0
    while [ ! -e "$2" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
    printf "$4" ;;
esac
)";

// Writes the script to a folder named after the process id, so test processes running side by side
// do not share it. Tests in one process reuse the path, which works because TearDown removes the
// folder each time.
class SpawnTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kestrelon-spawn-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    tool_ = (folder_ / "kestrelon").string();
    // The unnamed stream closes at the end of this statement. The script is then complete and no
    // longer open for writing, which matters because Linux can refuse to run a file that is.
    std::ofstream(tool_) << tool_script;
    std::filesystem::permissions(tool_, std::filesystem::perms::owner_all);
    LogCapture::instance().clear();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The file that the handshake action waits for; the test creates it on receiving a chunk.
  std::string flag_path() const { return (folder_ / "flag").string(); }

  std::filesystem::path folder_;
  std::string tool_;
};

// A missing field and one that is not text both give an empty string, so a wrong event fails the
// comparison instead of throwing.
std::string text_field(const test_support::CapturedEvent& event, std::string_view key) {
  const auto value = event.field(key);
  return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
}

RunOptions with_stdin(std::string text) {
  RunOptions options;
  options.stdin_text = std::move(text);
  return options;
}

RunOptions with_time_limit(std::chrono::milliseconds limit) {
  RunOptions options;
  options.limits.time_limit = limit;
  return options;
}

// A tool killed by a signal has no exit code and is reported as -1. The byte \377 is not valid
// UTF-8 and becomes U+FFFD. Warnings with exit code 0 are still a success. The echo-input row
// without input shows that the tool meets end of input at once; otherwise cat would wait.
TEST_F(SpawnTest, RunResultsByHowTheToolEnds) {
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
    std::expected<Output, CliError> result;
  };
  const Case cases[] = {
      {{"--version"}, {}, Output{"kestrelon 0.5.48\n", ""}},
      {{"fail"}, {}, std::unexpected(CliError::exit(3, "word\n"))},
      {{"blank-fail"}, {}, std::unexpected(CliError::exit(3, "  \n"))},
      {{"killed"}, {}, std::unexpected(CliError::exit(-1, ""))},
      {{"bad-bytes"}, {}, Output{"a\xEF\xBF\xBD" "b", ""}},
      {{"noisy"}, {}, Output{"", "just a warning\n"}},
      {{"echo-input"}, {}, Output{"", ""}},
      {{"echo-input"}, with_stdin("token-on-stdin"), Output{"token-on-stdin", ""}},
      {{"hang"}, with_time_limit(100ms), std::unexpected(CliError::spawn("timed out after 100 ms"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(tool_, c.args, c.options), c.result) << c.args[0];
  }
}

// stream trims standard error in its error, "word" where run gives "word\n". Both callbacks may be
// null.
TEST_F(SpawnTest, StreamResultsByHowTheToolEnds) {
  struct Case {
    const char* action;
    std::expected<void, CliError> result;
  };
  const Case cases[] = {
      {"fail", std::unexpected(CliError::exit(3, "word"))},
      {"killed", std::unexpected(CliError::exit(-1, ""))},
      {"noisy", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream(tool_, {c.action}, nullptr, nullptr), c.result) << c.action;
  }
}

// Success is logged as Info and anything else as Warn. A code appears only when the tool exited
// with an error, and standard error only in the stream's exit event. A tool that did not start has
// an error field in place of a latency, and an empty message. No arguments are logged as "<bare>".
TEST_F(SpawnTest, LogsOneEventPerRunWithTheFieldsInOrder) {
  struct Case {
    const char* name;
    std::function<void(const std::string& tool)> call;
    base::log::Level level;
    std::string message;
    std::vector<std::string> keys;
    std::string action;
    std::string outcome;
  };
  const std::vector<std::string> no_args;
  const Case cases[] = {
      {"run ok", [](const std::string& tool) { (void)run(tool, {"--version"}); }, base::log::Level::Info,
       "cli invocation", {"action", "outcome", "latency_ms"}, "--version", "ok"},
      {"run without arguments", [&](const std::string& tool) { (void)run(tool, no_args); },
       base::log::Level::Info, "cli invocation", {"action", "outcome", "latency_ms"}, "<bare>", "ok"},
      {"run exit", [](const std::string& tool) { (void)run(tool, {"fail"}); }, base::log::Level::Warn,
       "cli invocation", {"action", "outcome", "code", "latency_ms"}, "fail", "exit"},
      {"stream ok", [](const std::string& tool) { (void)stream(tool, {"noisy"}, nullptr, nullptr); },
       base::log::Level::Info, "cli stream", {"action", "outcome", "latency_ms"}, "noisy", "ok"},
      {"stream exit", [](const std::string& tool) { (void)stream(tool, {"fail"}, nullptr, nullptr); },
       base::log::Level::Warn, "cli stream", {"action", "outcome", "code", "latency_ms", "stderr"},
       "fail", "exit"},
      {"run of a missing path",
       [](const std::string& tool) { (void)run(tool + "-missing", {"--version"}); },
       base::log::Level::Warn, "", {"action", "outcome", "error"}, "--version", "spawn_error"},
      {"stream of a missing path",
       [](const std::string& tool) { (void)stream(tool + "-missing", {}, nullptr, nullptr); },
       base::log::Level::Warn, "", {"action", "outcome", "error"}, "<bare>", "spawn_error"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so the single event counted below belongs to this call.
    LogCapture::instance().clear();
    c.call(tool_);
    const auto events = LogCapture::instance().events(target);
    ASSERT_EQ(events.size(), 1u) << c.name;
    const auto& event = events[0];
    EXPECT_EQ(event.level, c.level) << c.name;
    EXPECT_EQ(event.message, c.message) << c.name;
    EXPECT_EQ(event.keys(), c.keys) << c.name;
    EXPECT_EQ(text_field(event, "action"), c.action) << c.name;
    EXPECT_EQ(text_field(event, "outcome"), c.outcome) << c.name;
  }
}

TEST_F(SpawnTest, ExitEventsCarryCodeAndTrimmedStderr) {
  (void)stream(tool_, {"fail"}, nullptr, nullptr);
  const auto events = LogCapture::instance().events(target);
  ASSERT_EQ(events.size(), 1u);
  // The captured value carries its type, so this also requires the code to be logged as a 64-bit
  // integer and not as text.
  EXPECT_EQ(events[0].field("code"), CapturedValue(std::int64_t{3}));
  EXPECT_EQ(events[0].field("stderr"), CapturedValue(std::string("word")));
  // The time varies from run to run, so only its type is checked.
  const auto latency = events[0].field("latency_ms");
  EXPECT_TRUE(latency && std::holds_alternative<std::int64_t>(*latency));
}

// The settings can point the tool's path at any file: the error says which one failed.
TEST_F(SpawnTest, AProgramThatCannotStartIsNamedWithTheSystemText) {
  const auto missing = (folder_ / "absent").string();
  const std::string not_a_program = (folder_ / "notes.txt").string();
  // A newly created file has no execute permission, so starting it fails with "Permission denied"
  // before its content matters.
  std::ofstream(not_a_program) << "plain text";
  const struct {
    std::string program;
    std::string detail;
  } cases[] = {
      {missing, "cannot run " + missing + ": No such file or directory"},
      {not_a_program, "cannot run " + not_a_program + ": Permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.program, {"--version"}), std::unexpected(CliError::spawn(c.detail)));
    EXPECT_EQ(stream(c.program, {"ask"}, nullptr, nullptr), std::unexpected(CliError::spawn(c.detail)));
  }
  const auto events = LogCapture::instance().events(target);
  // Two programs, each tried with run and then stream, make four events; the first belongs to run
  // with the missing path.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(text_field(events[0], "error"), cases[0].detail);
}

TEST_F(SpawnTest, StreamDeliversWholeCharactersAsSoonAsTheyAreComplete) {
  // The tool waits after its first write until the test has received a chunk, so
  // each row checks what one read delivered before more output existed.
  struct Case {
    const char* name;
    const char* first;   // printf format: octal escapes are bytes
    const char* second;
    std::vector<std::string> chunks;
  };
  // The doubled backslashes leave the escapes for the shell's printf. In the first row the lone
  // byte C3 is held back while "x" is delivered at once, then joins A9 in the next chunk. In the
  // second, FF can begin no character, so it is replaced immediately. In the third, E2 82 is an
  // unfinished three-byte character and becomes one U+FFFD when the output ends.
  const Case cases[] = {
      {"two-byte character split across reads", "x\\303", "\\251y", {"x", "\xC3\xA9y"}},
      {"invalid byte replaced without holding later text", "ab\\377", "cd",
       {"ab\xEF\xBF\xBD", "cd"}},
      {"incomplete tail flushed at the end", "ok\\342\\202", "", {"ok", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    // A flag left from the row before would let the tool write both parts without waiting, and
    // they could arrive in one read.
    std::filesystem::remove(flag_path());
    std::vector<std::string> chunks;
    const auto result = stream(
        tool_, {"handshake", flag_path(), c.first, c.second},
        [&](std::string_view text) {
          chunks.emplace_back(text);
          // Releases the tool's second write. If no chunk ever came, the script would stop waiting
          // after 500 rounds of 0.01 s, so the test would fail on the chunks instead of hanging.
          std::ofstream(flag_path()).put('x');
        },
        nullptr);
    EXPECT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(chunks, c.chunks) << c.name;
  }
}

// Both callbacks append to one list, which records their order. Equal values show that the
// reported id is that of the process running the script, not of some process in between.
TEST_F(SpawnTest, PidComesBeforeTheFirstChunkAndIsTheChilds) {
  std::vector<std::string> calls;
  const auto result = stream(
      tool_, {"pid"}, [&](std::string_view text) { calls.emplace_back(text); },
      [&](std::uint32_t pid) { calls.push_back(std::to_string(pid) + "\n"); });
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], calls[1]);  // on_pid's value first, then the child's own `echo $$`
}

}  // namespace
}  // namespace app::tool::spawn
