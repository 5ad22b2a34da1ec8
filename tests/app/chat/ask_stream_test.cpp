/*
 * Feeds raw event-stream text to ask_stream and compares the page events that come out, along with
 * the reply and rich content gathered in the StreamContext. The context carries the state from one
 * piece to the next: an unfinished line, the current phase and whether deltas were seen. Its emit
 * callback appends to the fixture's list, which feed turns into plain strings. A table covers the
 * event types, two further tests look at the collected state and at overlong lines. The last test
 * needs no stream: it sorts tool errors into connect failures and timeouts.
 */
#include "app/chat/ask_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/scratch.h"

namespace app::chat {
namespace {

using platform::Json;

// Payloads are compared as text, so key order and number form count as well: 2 and 2.0 would
// differ.
struct Emitted {
  std::string event;
  std::string payload;  // compact JSON, keys in emitted order
};

// The log fetches its folder through a callback on scratch_, and the context points at log_ and
// emits into emitted_. These links run through this, so the members have to live together in one
// fixture object.
class AskStreamTest : public ::testing::Test {
 protected:
  AskStreamTest() : log_([this] { return scratch_.path(); }, [] { return std::int64_t{1000}; }) {
    context_.emit = [this](std::string_view event, Json payload) {
      emitted_.push_back({std::string(event), payload.dump()});
    };
    context_.debug_log = &log_;
    context_.conversation_id = "c";
    context_.message_id = "m";
  }

  // Returns everything emitted since emitted_ was last cleared, not just what these pieces
  // produced. The context is kept between calls too, so a line may begin in one call and end in
  // another.
  std::vector<std::string> feed(const std::vector<std::string>& pieces) {
    for (const auto& piece : pieces) ask_stream(context_, piece);
    std::vector<std::string> out;
    for (const auto& e : emitted_) out.push_back(e.event + " " + e.payload);
    return out;
  }

  test_support::TempFolder scratch_;
  debuglog::DebugLog log_;
  StreamContext context_;
  std::vector<Emitted> emitted_;
};

struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> events;  // "event payload"
};

constexpr const char* kPhase = R"(chat:phase {"conversation_id":"c","message_id":"m","phase":)";

std::string phase(const char* name) { return std::string(kPhase) + "\"" + name + "\"}"; }
// The text goes into the JSON unescaped, so an expected delta must not contain quotes, backslashes
// or control characters.
std::string chunk(const char* text) {
  return std::string(R"(chat:chunk {"conversation_id":"c","message_id":"m","delta":")") + text + "\"}";
}

// Traced for "phases only on change": thread and turn_start together give one starting, two
// thinking_start lines give one thinking, then the text gives responding followed by its chunk.
// The next thinking_start is a change again, and so is the text after it. Seven lines make seven
// events, though not one for one.
TEST_F(AskStreamTest, RawEventsBecomePageEvents) {
  // Fallbacks depend on what is present. A blank data.title is still text, so "no" is not used,
  // while the number 5 gives way to "  T  ", trimmed to "T". An empty data.text in a thinking
  // delta yields to data.delta. An action request without data uses the document itself minus its
  // type, provided it has an action_id. A cost of 2 stays 2 inside usage but becomes 2.0 as
  // cumulative_cost. A last line without a line feed stays buffered and emits nothing.
  const std::vector<StreamCase> cases = {
      {"text split inside a line", {"data: {\"type\":\"text_delta\",\"data\":{\"te", "xt\":\"Hi\"}}\n"},
       {phase("responding"), chunk("Hi")}},
      {"crlf, no space after the colon", {"data:{\"type\":\"text_delta\",\"data\":{\"text\":\"a\"}}\r\n"},
       {phase("responding"), chunk("a")}},
      {"carriage return alone joins two lines into garbage",
       {"data: {\"type\":\"text_delta\",\"text\":\"a\"}\rdata: {\"type\":\"text_delta\",\"text\":\"b\"}\n"},
       {}},
      {"other fields, comments, bad JSON and a last line without a feed",
       {"\n: hello\nevent: x\nid: 1\nretry: 5\ndata: nope\ndata: {\"type\":\"error\"}\n",
        "data: {\"type\":\"text_delta\",\"text\":\"x\"}"},
       {}},
      {"whole text after a delta is a repeat; document text stands in for data.text",
       {"data: {\"type\":\"text_delta\",\"data\":{},\"text\":\"ab\"}\n"
        "data: {\"type\":\"text_complete\",\"text\":\"ab\"}\n"},
       {phase("responding"), chunk("ab")}},
      {"whole text without deltas", {"data: {\"type\":\"assistant_text\",\"data\":{\"text\":\"all\"}}\n"},
       {phase("responding"), chunk("all")}},
      {"empty delta gives nothing but turns whole texts off",
       {"data: {\"type\":\"text_delta\",\"data\":{\"text\":\"\"}}\ndata: {\"type\":\"text_complete\",\"text\":\"x\"}\n"},
       {}},
      {"phases only on change",
       {"data: {\"type\":\"thread\"}\ndata: {\"type\":\"turn_start\"}\ndata: {\"type\":\"thinking_start\"}\n"
        "data: {\"type\":\"thinking_start\"}\ndata: {\"type\":\"text_delta\",\"text\":\"a\"}\n"
        "data: {\"type\":\"thinking_start\"}\ndata: {\"type\":\"text_delta\",\"text\":\"b\"}\n"},
       {phase("starting"), phase("thinking"), phase("responding"), chunk("a"), phase("thinking"), phase("responding"),
        chunk("b")}},
      {"thinking: delta falls back to data.delta; completion without data",
       {"data: {\"type\":\"thinking_delta\",\"data\":{\"text\":\"\",\"delta\":\"hm\"}}\n"
        "data: {\"type\":\"thinking_complete\"}\n"},
       {R"(chat:thinking {"kind":"delta","conversation_id":"c","message_id":"m","delta":"hm"})",
        R"(chat:thinking {"kind":"complete","conversation_id":"c","message_id":"m"})"}},
      {"thinking completion drops a fractional or negative duration",
       {"data: {\"type\":\"thinking_complete\",\"data\":{\"thinking\":\"t\",\"duration_ms\":1.5}}\n"
        "data: {\"type\":\"thinking_complete\",\"data\":{\"duration_ms\":-3}}\n"
        "data: {\"type\":\"thinking_complete\",\"data\":{\"duration_ms\":7}}\n"},
       {R"(chat:thinking {"kind":"complete","conversation_id":"c","message_id":"m","thinking":"t"})",
        R"(chat:thinking {"kind":"complete","conversation_id":"c","message_id":"m"})",
        R"(chat:thinking {"kind":"complete","conversation_id":"c","message_id":"m","duration_ms":7})"}},
      {"raw thinking",
       {"data: {\"type\":\"thinking_raw_delta\",\"delta\":\"r\"}\ndata: {\"type\":\"thinking_raw_complete\",\"data\":{\"thinking\":\"rr\"}}\n"},
       {R"(chat:thinking {"kind":"raw_delta","conversation_id":"c","message_id":"m","delta":"r"})",
        R"(chat:thinking {"kind":"raw_complete","conversation_id":"c","message_id":"m","thinking":"rr"})"}},
      {"tools: null data is data, missing data is nothing",
       {"data: {\"type\":\"tool_start\"}\ndata: {\"type\":\"tool_start\",\"data\":null}\n"
        "data: {\"type\":\"tool_complete\",\"data\":{\"tool_name\":\"ls\",\"success\":true}}\n"
        "data: {\"type\":\"tool_error\",\"data\":[1]}\n"},
       {R"(chat:tool {"kind":"start","conversation_id":"c","message_id":"m","data":null})",
        R"(chat:tool {"kind":"complete","conversation_id":"c","message_id":"m","data":{"success":true,"tool_name":"ls"}})",
        R"(chat:tool {"kind":"error","conversation_id":"c","message_id":"m","data":[1]})"}},
      {"meta: integer cost as float, empty data nothing, usage without cost",
       {"data: {\"type\":\"turn_complete\",\"data\":{\"usage\":{\"cumulative\":{\"cost\":2}}}}\n"
        "data: {\"type\":\"turn_complete\",\"data\":{}}\n"
        "data: {\"type\":\"agent_complete\",\"data\":{\"usage\":{\"in\":1}}}\n"},
       {R"(chat:meta {"conversation_id":"c","message_id":"m","usage":{"cumulative":{"cost":2}},"cumulative_cost":2.0})",
        R"(chat:meta {"conversation_id":"c","message_id":"m","usage":{"in":1}})"}},
      {"titles: blank gives nothing, a non-text data.title falls back, trimmed",
       {"data: {\"type\":\"thread_title\",\"data\":{\"title\":\"   \"},\"title\":\"no\"}\n"
        "data: {\"type\":\"thread_title\",\"data\":{\"title\":5},\"title\":\"  T  \"}\n"},
       {R"(chat:thread_title {"conversation_id":"c","title":"T"})"}},
      {"action requests",
       {"data: {\"type\":\"action_request\",\"data\":{\"a\":1}}\n"
        "data: {\"type\":\"action_request\",\"action_id\":\"x\",\"b\":2}\n"
        "data: {\"type\":\"action_request\",\"b\":2}\n"},
       {R"(chat:action_request {"action":{"a":1},"conversation_id":"c","message_id":"m"})",
        R"(chat:action_request {"action":{"action_id":"x","b":2},"conversation_id":"c","message_id":"m"})"}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh context, or a half line, a phase or a seen delta would leak in from
    // the case before. The new value is fully built before it is assigned, so copying emit out of
    // the old context is fine.
    context_ = StreamContext{.emit = context_.emit, .debug_log = &log_, .conversation_id = "c", .message_id = "m"};
    // feed returns the whole list, so events of the previous case have to go first.
    emitted_.clear();
    EXPECT_EQ(feed(c.pieces), c.events);
  }
}

// Deltas are joined in order: "Hel" and "lo" for the reply, "a" and "b" for the thinking. The
// duration stays unset until a completion brings one.
TEST_F(AskStreamTest, CollectsReplyAndRichContent) {
  feed({"data: {\"type\":\"thinking_delta\",\"text\":\"a\"}\ndata: {\"type\":\"thinking_delta\",\"text\":\"b\"}\n",
        "data: {\"type\":\"tool_start\",\"data\":{\"tool_name\":\"x\"}}\n"
        "data: {\"type\":\"text_delta\",\"text\":\"Hel\"}\ndata: {\"type\":\"text_delta\",\"text\":\"lo\"}\n"});
  EXPECT_EQ(context_.reply_text, "Hello");
  RichContent rich = context_.rich->snapshot();
  EXPECT_EQ(rich.thinking, "ab");
  EXPECT_EQ(rich.thinking_ms, std::nullopt);
  ASSERT_EQ(rich.tool_calls.size(), 1u);

  // A completion with text replaces what the deltas built.
  feed({"data: {\"type\":\"thinking_complete\",\"data\":{\"thinking\":\"final\",\"duration_ms\":12}}\n"});
  // The earlier rich is a separate object, so a new snapshot is needed to see the completion. It
  // replaces "ab" with "final" even though tool and text events came in between.
  rich = context_.rich->snapshot();
  EXPECT_EQ(rich.thinking, "final");
  EXPECT_EQ(rich.thinking_ms, 12u);
}

// The prefix "data: " adds 6 bytes to kMaxLineBytes, so the limit is passed before any line feed
// arrives. The "more" in the next piece still belongs to that line and is dropped with it; parsing
// resumes after its line feed.
TEST_F(AskStreamTest, OverlongLineIsDroppedAndTheNextLineStillParses) {
  feed({"data: " + std::string(SseParser::kMaxLineBytes, 'x'), "more\n",
        "data: {\"type\":\"text_delta\",\"text\":\"ok\"}\n"});
  EXPECT_EQ(context_.reply_text, "ok");
}

// The two classifiers are independent: a deadline exceeded while calling the gateway counts as
// both. "Connection Refused" shows that case does not matter. An idle timeout while copying the
// stream is a timeout alone, and neither a 500 answer nor a tool that could not be spawned is
// either.
TEST(AskErrors, Classifiers) {
  struct Row {
    tool::CliError error;
    bool connect;
    bool timeout;
  };
  const std::vector<Row> rows = {
      {tool::CliError::exit(1, "error: call gateway: dial tcp 1.2.3.4: Connection Refused"), true, false},
      {tool::CliError::exit(1, "error: copy sse: idle timeout: no SSE data for 2m0s"), false, true},
      {tool::CliError::exit(1, "error: call gateway: context deadline exceeded"), true, true},
      {tool::CliError::exit(1, "error: gateway returned 500: boom"), false, false},
      {tool::CliError::spawn("No such file or directory"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error.message());
    EXPECT_EQ(is_connect_error(row.error), row.connect);
    EXPECT_EQ(is_timeout(row.error), row.timeout);
  }
}

}  // namespace
}  // namespace app::chat
