// The daemon's log turned into the activity view's events, its tail and its clearing.
#include "app/agent_shell/activity_log.h"

#include <gtest/gtest.h>

#include "app/settings/scratch.h"

namespace app::agent_shell {
namespace {

// Feeds hand-written log text to parse_log and checks the events that come back, then checks
// tail_text and clear_file on a real file in a scratch folder. The parsing tests build their input
// with line(), which puts a fixed time stamp and the daemon's prefix before a message, and go from
// single messages to whole logs to escaped line ends. The file test needs no parsing: it runs in
// order, reading the tail of a large file before emptying it.
constexpr const char* kTs = "2026-03-01T10:00:00Z";

// Adds no line end, so a test that joins several log lines writes its own "\n" between them.
std::string line(std::string_view message) { return std::string(kTs) + " agent-shell: " + std::string(message); }

TEST(LogParse, Classification) {
  struct Case {
    std::string message;
    const char* kind;
    const char* op;
    std::string summary;
  };
  // The start of a message outranks a word inside it: the mcp call that ends in DENIED stays an
  // operation, while the exec, read and policy refusals are denied. Only "running: " is cut from
  // the summary; the other operations keep their verb, capitalised.
  const Case cases[] = {
      {"running: ls -la", "operation", "exec", "ls -la"},
      {"uploading a.txt (3 bytes)", "operation", "upload", "Uploading a.txt (3 bytes)"},
      {"reading /x", "operation", "download", "Reading /x"},
      {"writing /y", "operation", "download", "Writing /y"},
      {"wrote /z", "operation", "upload", "Wrote /z"},
      {"mcp: call fs/read failed: DENIED", "operation", "mcp", "MCP call fs/read failed: DENIED"},
      {"DENIED by local policy: rm -rf /", "denied", "none", "DENIED by local policy: rm -rf /"},
      {"read DENIED /etc/x: protected", "denied", "none", "read DENIED /etc/x: protected"},
      {"⚠ exec DENIED for every command: cannot make the command namespace with /usr/bin/bwrap: no user namespaces",
       "denied", "none",
       "⚠ exec DENIED for every command: cannot make the command namespace with /usr/bin/bwrap: no user namespaces"},
      {"DENIED, commands cannot be confined: touch x", "denied", "none", "DENIED, commands cannot be confined: touch x"},
      {"connected (caps acked)", "link", "none", "connected (caps acked)"},
      {"no inbound frame for 45s (half-open?) — reconnecting", "link", "none",
       "no inbound frame for 45s (half-open?) — reconnecting"},
      {"self-update: none", "link", "none", "self-update: none"},
      {"hello", "other", "none", "hello"},
  };
  for (const auto& c : cases) {
    const auto events = parse_log(line(c.message));
    ASSERT_EQ(events.size(), 1u) << c.message;
    const auto json = events[0].to_json();
    EXPECT_EQ(json["kind"], c.kind) << c.message;
    EXPECT_EQ(json["op"], c.op) << c.message;
    EXPECT_EQ(json["summary"], c.summary) << c.message;
    EXPECT_EQ(json["ts"], kTs);
  }
}

TEST(LogParse, ContinuationsTimeStampsAndLinkBodies) {
  // Seven physical lines, one of them blank, make five events: "second line" joins the exec event
  // before it, and the blank line adds nothing to its body.
  const std::string text = line("running: echo one") + "\nsecond line\n\n" +
                           line("connection ended (read: EOF (x)); reconnecting in 2s") +
                           "\nkestrelon self-updated (a → b); re-execing\n"
                           "2026-03-01T10:00:00+01:00 agent-shell: wrote f\n"
                           "2026-03-01T10:00:00+01:00 not the daemon\n";
  const auto events = parse_log(text);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].body, std::vector<std::string>{"second line"});
  EXPECT_EQ(events[1].summary, "Connection lost");
  // The reason keeps its own inner parentheses, and the retry delay appears in neither summary nor
  // body.
  EXPECT_EQ(events[1].body, std::vector<std::string>{"read: EOF (x)"});
  EXPECT_EQ(events[2].kind, LogKind::other) << "not joined to a non-exec event";
  EXPECT_FALSE(events[2].ts.has_value());
  EXPECT_EQ(events[3].ts, "2026-03-01T10:00:00+01:00");
  // A time stamp alone does not make a daemon line. Without the "agent-shell: " prefix the whole
  // line, stamp included, becomes the summary and ts stays unset.
  EXPECT_EQ(events[4].summary, "2026-03-01T10:00:00+01:00 not the daemon");
  EXPECT_FALSE(events[4].ts.has_value());
}

// The daemon writes a message on one line, with \n, \r, \t and a doubled backslash for
// what it holds; the view shows a command of several lines as its lines.
TEST(LogParse, EscapedLineEndsShowAsLines) {
  struct Case {
    const char* logged;  // as the daemon writes it after the prefix
    const char* kind;
    std::string summary;
    std::vector<std::string> body;
  };
  const Case cases[] = {
      {R"(running: for f in *; do\n  echo "$f"\ndone)", "operation", "for f in *; do", {R"(  echo "$f")", "done"}},
      {R"(running: a\r\nb\rc)", "operation", "a", {"b", "c"}},
      {R"(running: printf 'a\\nb' \\\n)", "operation", R"(printf 'a\nb' \)", {""}},
      {R"(running: x\ty \x07 \u2028)", "operation", "x\ty \\x07 \\u2028", {}},
      {R"(DENIED by local policy: rm a\nrm b)", "denied", "DENIED by local policy: rm a", {"rm b"}},
      {R"(trailing backslash \)", "other", R"(trailing backslash \)", {}},
  };
  for (const auto& c : cases) {
    const auto events = parse_log(line(c.logged) + "\nnot escaped: a continuation\n");
    ASSERT_FALSE(events.empty()) << c.logged;
    EXPECT_EQ(events[0].to_json()["kind"], c.kind) << c.logged;
    EXPECT_EQ(events[0].summary, c.summary) << c.logged;
    auto body = c.body;
    // Only an exec event takes in the unprefixed line that follows; after the denied and other
    // cases it must stay out of the body.
    if (events[0].op == OpKind::exec) body.emplace_back("not escaped: a continuation");
    EXPECT_EQ(events[0].body, body) << c.logged;
  }
}

TEST(LogTail, LastBytesLastLinesAndClear) {
  test_support::TempFolder folder;
  std::string big;
  for (int i = 0; i < 10000; ++i) big += "line number " + std::to_string(i) + " \xC3\xA9\xC3\xA9\xC3\xA9\r\n";
  const auto file = folder.write("agent.log", big);
  // Makes sure the byte limit, not the line count, cuts the 100000-line request below, as the file
  // holds only 10000 lines.
  ASSERT_GT(big.size(), 3 * kLogTailBytes);
  EXPECT_EQ(tail_text(file, 2), "line number 9998 \xC3\xA9\xC3\xA9\xC3\xA9\nline number 9999 \xC3\xA9\xC3\xA9\xC3\xA9");
  const std::string all = tail_text(file, 100000);
  // Each é is two bytes, so the cut can fall inside one; a replacement character takes three bytes
  // where the stray byte took one, hence the slack.
  EXPECT_LE(all.size(), kLogTailBytes + 16) << "bad bytes at the cut become one replacement each";
  EXPECT_FALSE(all.starts_with("line number 0 "));
  EXPECT_EQ(tail_text(file, 0), "");
  EXPECT_EQ(tail_text(folder.path() / "none.log", 5), "");

  ASSERT_TRUE(clear_file(file).has_value());
  // Clearing empties the file but leaves it in place, and a file that was never there counts as
  // cleared.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_TRUE(clear_file(folder.path() / "none.log").has_value());
}

}  // namespace
}  // namespace app::agent_shell
