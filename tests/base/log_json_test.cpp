/*
 * Checks how log events become JSON lines, first as text and then as bytes in a real pipe. The
 * formatting tests pass a fixed time and explicit spans through line(), then compare exact strings
 * or parse the result back with nlohmann::json. The sink tests open Span objects on the calling
 * thread instead, log through json_line_sink and read the other end of a Pipe, whose write end
 * must be closed before read_all can return.
 */
#include "base/log_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace base::log {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The nanoseconds run past the six printed digits: .123456789 must come out as .123456, where
// rounding would give .123457.
const Clock::time_point kTime = sys_days{2024y / 3 / 5} + 7h + 8min + 9s + 123456789ns;

std::string line(Level level, std::string_view target, std::string_view message, Fields fields,
                 std::span<const std::string_view> spans = {}) {
  return format_line(Event{level, target, message, fields}, spans, kTime);
}

TEST(LogJson, EventOutsideSpansHasExactlyFourKeysInOrder) {
  EXPECT_EQ(line(Level::Info, "kestrelon_app_lib", "kestrelon app core starting", {{"action", "app_start"}}),
            R"({"timestamp":"2024-03-05T07:08:09.123456Z","level":"INFO",)"
            R"("fields":{"message":"kestrelon app core starting","action":"app_start"},)"
            R"("target":"kestrelon_app_lib"})"
            "\n");
}

TEST(LogJson, FieldsKeepTheirOrderAndJsonTypes) {
  // The largest 64-bit integer would lose its last digits if it passed through a double, and NaN
  // has no JSON number form, so null is expected for it.
  const auto text = line(Level::Warn, "t", "m",
                         {{"s", "text"},
                          {"i", -42},
                          {"big", std::numeric_limits<std::int64_t>::max()},
                          {"u", 7u},
                          {"f", 1.5},
                          {"whole", 2.0},
                          {"nan", std::nan("")},
                          {"yes", true},
                          {"no", false}});
  // Order is checked in the raw text because nlohmann::json sorts object keys when it parses.
  EXPECT_NE(text.find(R"("fields":{"message":"m","s":"text","i":-42,"big":9223372036854775807,"u":7,)"
                      R"("f":1.5,"whole":2.0,"nan":null,"yes":true,"no":false})"),
            std::string::npos)
      << text;
  const auto parsed = nlohmann::json::parse(text);
  // The value parses as a float only because it is written 2.0; a bare 2 would come back as an
  // integer.
  EXPECT_TRUE(parsed["fields"]["whole"].is_number_float());
  EXPECT_TRUE(parsed["fields"]["i"].is_number_integer());
}

TEST(LogJson, LevelNames) {
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, "INFO"},
      {Level::Warn, "WARN"},   {Level::Error, "ERROR"}};
  for (const auto& [level, name] : cases) {
    EXPECT_EQ(nlohmann::json::parse(line(level, "t", "m", {}))["level"], name);
  }
}

TEST(LogJson, EscapesAndReplacesBadUtf8Everywhere) {
  // Each part of the event carries a different kind of bad UTF-8: a lone 0xFF in the target, a
  // three-byte sequence cut short in the message, a stray lead byte in the key and an encoded
  // surrogate in the value.
  const auto text = line(Level::Error, "tar\xffget", "q\"b\\n\nc\x01 \xc3\xa9 \xe2\x82",
                         {{"k\xc0", "v\xed\xa0\x80"}});
  EXPECT_NE(text.find(R"("message":"q\"b\\n\nc\u0001 é �")"), std::string::npos) << text;
  // The surrogate's three bytes give three replacement characters, while the two bytes of the cut
  // sequence in the message give just one.
  EXPECT_NE(text.find(R"("k�":"v���")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("target":"tar�get")"), std::string::npos) << text;
  EXPECT_TRUE(nlohmann::json::accept(text));
  // The newline inside the message is escaped, so the one raw newline is the terminator and a
  // reader can split events by line.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(LogJson, SpansGiveInnermostAndTheListOutermostFirst) {
  // Spans are handed over as finished JSON objects and appear unquoted in the line. The views in
  // the array point into these strings, which therefore have to outlive the call.
  const std::string outer = span_json("request", {{"id", 7}, {"path", "/x"}});
  const std::string inner = span_json("attempt", {});
  const std::string_view spans[] = {outer, inner};
  EXPECT_EQ(line(Level::Debug, "t", "m", {}, spans),
            R"({"timestamp":"2024-03-05T07:08:09.123456Z","level":"DEBUG","fields":{"message":"m"},)"
            R"("target":"t","span":{"name":"attempt"},)"
            R"("spans":[{"name":"request","id":7,"path":"/x"},{"name":"attempt"}]})"
            "\n");
}

TEST(LogJson, TimestampIsUtcWithSixDigitsCut) {
  // 999999999 ns must not carry into the next second, and one microsecond before the epoch must
  // land on the previous day, so the split into days and time has to round down, not toward zero.
  const std::pair<Clock::time_point, std::string_view> cases[] = {
      {Clock::time_point{}, "1970-01-01T00:00:00.000000Z"},
      {Clock::time_point{} + 999999999ns, "1970-01-01T00:00:00.999999Z"},
      {Clock::time_point{} - 1us, "1969-12-31T23:59:59.999999Z"},
      {sys_days{2000y / 2 / 29} + 23h + 59min + 59s + 5us, "2000-02-29T23:59:59.000005Z"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(format_timestamp(time), expected);
}

// A pipe whose ends close with the object.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // If pipe() fails, both ends stay -1, which the tests catch by asserting on write_end before
    // using the object.
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    // The member becomes -1 before the close, so the destructor does not close the same number
    // again after an explicit close, when it might already belong to another descriptor.
    if (read_end >= 0) ::close(std::exchange(read_end, -1));
  }
  void close_write() {
    if (write_end >= 0) ::close(std::exchange(write_end, -1));
  }
  std::string read_all() {
    std::string out;
    char buffer[65536];
    // Reads until end of file or an error. End of file comes only once no write end is open, so a
    // caller still holding one would wait here forever.
    for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
};

TEST(LogJsonSink, WritesTheLineWithTheOpenSpans) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  const auto sink = json_line_sink(pipe.write_end);
  {
    // The span is open just for this block, so the first event carries it and the second, logged
    // after the block, must have no span key.
    const Span span("job", {{"n", 1}});
    sink(Event{Level::Info, "t", "inside", {}});
  }
  sink(Event{Level::Info, "t", "outside", {}});
  pipe.close_write();
  const auto text = pipe.read_all();
  const auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const auto first = nlohmann::json::parse(text.substr(0, newline));
  const auto second = nlohmann::json::parse(text.substr(newline + 1));
  // Objects compare by content here, so the order of name and n does not matter.
  EXPECT_EQ(first["span"], (nlohmann::json{{"name", "job"}, {"n", 1}}));
  EXPECT_EQ(first["fields"]["message"], "inside");
  EXPECT_FALSE(second.contains("span"));
  EXPECT_EQ(second["fields"]["message"], "outside");
}

TEST(LogJsonSink, ClosedReaderLosesTheLineAndLeavesNoSigpipe) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE.
  pipe.close_read();
  const auto sink = json_line_sink(pipe.write_end);
  sink(Event{Level::Error, "t", "nobody reads this", {}});  // the default SIGPIPE action would end the test run

  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE blocked during the write and never consumed would still be pending here.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  // With a null new set the call changes nothing and just reports the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "the thread's signal mask was not restored";

  // A descriptor that is not open at all is just as quiet.
  json_line_sink(-1)(Event{Level::Error, "t", "m", {}});
}

TEST(LogJsonSink, LinesFromManyThreadsNeverInterleave) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  const auto sink = json_line_sink(pipe.write_end);
  // Longer than a pipe writes in one piece, so only the sink's lock keeps lines whole.
  const std::string long_text(3 * 65536, 'x');
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 5;

  // Filled by the reader thread alone and looked at only after its join, so it needs no lock.
  std::string text;
  // The reader has to run alongside the writers: each line is over 196608 bytes, more than a
  // default pipe holds, so without it the first writer would block and the joins below would never
  // return.
  std::thread reader([&] { text = pipe.read_all(); });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&sink, &long_text, t] {
      for (int i = 0; i < kLinesEach; ++i) sink(Event{Level::Info, "t", long_text, {{"thread", t}}});
    });
  }
  for (auto& writer : writers) writer.join();
  // Closing comes between the two joins: earlier it would cut off writers still at work, and after
  // reader.join() it would come too late, since the reader waits for this end of file.
  pipe.close_write();
  reader.join();

  int lines = 0;
  // Walks the text newline by newline; a last piece without a newline fails the test instead of
  // being counted.
  for (std::size_t start = 0; start < text.size(); ++lines) {
    const auto end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // With exceptions turned off, a mangled line gives a discarded value, so the failure can name
    // the line.
    const auto event = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << "line " << lines << " is not one whole event";
    EXPECT_EQ(event["fields"]["message"].get<std::string>().size(), long_text.size());
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kLinesEach);
}

}  // namespace
}  // namespace base::log
