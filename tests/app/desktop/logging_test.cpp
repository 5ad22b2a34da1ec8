// Runs the real application binary under different filter values and reads the JSON
// lines it writes on standard output.
#include "app/desktop/logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace app::log {
namespace {

// The defaults mark a run that never started. A status of -1 does not pass WIFEXITED, so a failed
// mkdtemp, pipe or spawn fails the test instead of looking like an application that printed
// nothing.
struct Run {
  int status = -1;
  std::vector<std::string> lines;
};

// The app with KESTRELON_LOG set to `filter` (unset when empty), no display (so it ends
// when the window system cannot be reached) and a scratch data folder.
Run run_app(std::optional<std::string> filter) {
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char scratch[] = "/tmp/kestrelon-logging-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return {};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Inherited values are dropped before the test's own are added, so the result does not depend
    // on the shell or desktop that started the tests, and no name appears twice.
    if (text.starts_with("KESTRELON_LOG=") || text.starts_with("DISPLAY=") ||
        text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("XDG_DATA_HOME=")) {
      continue;
    }
    env.emplace_back(text);
  }
  // No value leaves the variable out altogether, while an empty string still adds
  // "KESTRELON_LOG=". The cases "unset" and "empty" rely on this difference.
  if (filter) env.push_back("KESTRELON_LOG=" + *filter);
  env.push_back(std::string("XDG_DATA_HOME=") + scratch);
  std::vector<char*> envp;
  // envp only points into the strings of env, so env must be complete before this loop and must
  // stay unchanged until the spawn.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Run run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplication has to come before the closes, as it needs out[1] still open. The child then
  // holds the pipe only as its standard output.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::string binary = KESTRELON_APP_BINARY;
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  std::string text;
  char buffer[4096];
  // read returns 0 only when no write end is left open, which is why the parent closes its own
  // copy first. Reading to the end before waitpid also matters: a child that filled the pipe would
  // block and never exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  if (spawned != 0) return run;
  ::waitpid(pid, &run.status, 0);
  std::filesystem::remove_all(scratch);
  // Only text closed by a line feed becomes a line: "a\nb" gives just "a".
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    run.lines.push_back(text.substr(start, end - start));
  }
  return run;
}

// Ranks a level from 0 for TRACE to 4 for ERROR. An unknown level gives -1, below each real one,
// so it fails the comparison with least_level.
int severity(const std::string& level) {
  const std::string_view order[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  for (int i = 0; i < 5; ++i) {
    if (order[i] == level) return i;
  }
  return -1;
}

struct FilterCase {
  const char* name;
  std::optional<std::string> value;
  bool start_line;              // the start-up event comes out first
  std::string_view least_level; // no line more verbose than this
  std::string_view target_prefix;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class AppLogging : public testing::TestWithParam<FilterCase> {};

TEST_P(AppLogging, FilterDecidesWhichLinesComeOut) {
  const auto& c = GetParam();
  const auto run = run_app(c.value);
  // Without a display start-up ends after logging; only the lines matter here.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;

  if (c.start_line) {
    ASSERT_FALSE(run.lines.empty());
    // With exceptions turned off, bad JSON gives a discarded value that fails is_object. The
    // ordered type keeps the keys as they were written, which the comparison of the key order
    // below depends on.
    const auto first = nlohmann::ordered_json::parse(run.lines.front(), nullptr, false);
    ASSERT_TRUE(first.is_object()) << run.lines.front();
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
    EXPECT_EQ(first["level"], "INFO");
    EXPECT_EQ(first["target"], "kestrelon_app_lib");
    EXPECT_EQ(first["fields"].dump(), R"({"message":"kestrelon app core starting","action":"app_start"})");
  }
  for (const auto& line : run.lines) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(event.is_object()) << line;
    // A const json's operator[] must only be used on keys that exist.
    ASSERT_TRUE(event.contains("level") && event.contains("target") && event.contains("fields")) << line;
    // For the "warn" case the bound is 3, so an INFO line, ranked 2, fails while WARN and ERROR
    // pass.
    EXPECT_GE(severity(event.at("level").get<std::string>()), severity(std::string(c.least_level))) << line;
    EXPECT_TRUE(event.at("target").get<std::string>().starts_with(c.target_prefix)) << line;
    if (!c.start_line) {
      // Events without an action yield the empty default and pass.
      EXPECT_NE(event.at("fields").value("action", ""), "app_start") << line;
    }
  }
}

// An empty target_prefix matches any target. The name of each case becomes part of the test's
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, AppLogging,
    testing::Values(
        FilterCase{"unset", std::nullopt, true, "INFO", ""},
        FilterCase{"debug", "debug", true, "DEBUG", ""},
        FilterCase{"own_code_only", "kestrelon_app_lib=debug", true, "DEBUG", "kestrelon_app_lib"},
        // One bad directive discards the whole value: the default applies.
        FilterCase{"bad_directive", "trace,bad=nope", true, "INFO", ""},
        FilterCase{"not_utf8", "trace,\xff", true, "INFO", ""},
        FilterCase{"empty", "", true, "INFO", ""},
        FilterCase{"warn", "warn", false, "WARN", ""},
        FilterCase{"own_code_off", "trace,kestrelon_app_lib=off", false, "TRACE", ""},
        FilterCase{"other_target", "Gtk=trace", false, "TRACE", "Gtk"}),
    [](const testing::TestParamInfo<FilterCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace app::log
