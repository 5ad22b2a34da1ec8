// The gateway's event stream read into a reply: which events count, in which order,
// and that the result never depends on how the bytes were cut into pieces.
#include "cli/ask/sse_reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool::ask {
namespace {

// The outcome of one read. When push fails, reply stays empty and fragments still holds what was
// handed out before the failure. done is set only if the reader itself declared the reply
// complete; a stream that simply runs out leaves it false.
struct Read {
  std::string reply;
  std::vector<std::string> fragments;
  std::optional<SseReadError> error;
  bool done = false;
};

// Feeds `stream` in pieces of `piece` bytes (0: whole), then ends the body.
Read read_stream(std::string_view stream, std::size_t piece = 0) {
  Read out;
  SseReplyReader reader([&](std::string_view text) -> std::expected<void, std::string> {
    out.fragments.emplace_back(text);
    return {};
  });
  // The lower bound of 1 keeps the step from being zero. An empty stream skips the loop and goes
  // straight to finish().
  const std::size_t step = piece == 0 ? std::max<std::size_t>(stream.size(), 1) : piece;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    auto progress = reader.push(stream.substr(at, step));
    if (!progress) {
      out.error = progress.error();
      return out;
    }
    // Once the reader is done the remaining pieces are not pushed and finish() is not called, as a
    // caller would stop reading the body.
    if (progress->done) {
      out.done = true;
      out.reply = reader.reply();
      return out;
    }
  }
  if (auto finished = reader.finish(); !finished) out.error = finished.error();
  out.reply = reader.reply();
  return out;
}

struct ReplyCase {
  const char* label;
  std::string stream;
  std::string reply;
};

// Fragments are preferred to whole texts. In the first case a, b and c give "abc", and adding the
// two whole texts would triple it. Where text stands in two places, a fragment takes the nested
// one and assistant_text the top one, falling back to the nested one if the top is empty.
TEST(SseReplyReader, ChoosesTheReplyTextByEventType) {
  // Events that are not JSON objects, or whose fields have the wrong type, are skipped without an
  // error, so "ok" after four of them still arrives. In the bad UTF-8 case the letter b is written
  // as \x62, because a hex escape would swallow a following b as one more digit.
  const ReplyCase cases[] = {
      {"fragments_win_over_the_whole_text",
       "data: {\"type\":\"text_delta\",\"data\":{\"text\":\"a\"}}\n\n"
       "data: {\"type\":\"content_block_delta\",\"text\":\"b\"}\n\n"
       "data: {\"type\":\"assistant_text_delta\",\"data\":{\"text\":\"c\"}}\n\n"
       "data: {\"type\":\"text_complete\",\"text\":\"abc\"}\n\n"
       "data: {\"type\":\"assistant_text\",\"text\":\"abc\"}\n\n",
       "abc"},
      {"fragment_prefers_nested_text", "data: {\"type\":\"text_delta\",\"text\":\"top\",\"data\":{\"text\":\"in\"}}\n\n",
       "in"},
      {"assistant_text_prefers_top_text",
       "data: {\"type\":\"assistant_text\",\"text\":\"top\",\"data\":{\"text\":\"in\"}}\n\n", "top"},
      {"assistant_text_falls_back_to_nested", "data: {\"type\":\"assistant_text\",\"text\":\"\",\"data\":{\"text\":\"xyz\"}}\n\n",
       "xyz"},
      {"whole_texts_without_fragments_add_up",
       "data: {\"type\":\"text_complete\",\"text\":\"one\"}\n\ndata: {\"type\":\"assistant_text\",\"text\":\"two\"}\n\n",
       "onetwo"},
      {"data_lines_join_with_line_feeds", "data: {\"type\":\"text_delta\",\ndata: \"text\":\"x\"}\n\n", "x"},
      {"data_is_trimmed", "data:    {\"type\":\"text_delta\",\"text\":\"t\"}   \n\n", "t"},
      {"crlf_lines", "data: {\"type\":\"text_delta\",\"text\":\"r\"}\r\n\r\n", "r"},
      {"comments_ids_and_unknown_types_ignored",
       ": ping\nid: 7\nretry: 10\ndata: {\"type\":\"tool_call\",\"text\":\"no\"}\n\n"
       "data: {\"type\":\"text_delta\",\"text\":\"yes\"}\n\n",
       "yes"},
      {"not_an_object_or_wrong_shape_is_skipped",
       "data: [1,2]\n\ndata: not json\n\ndata: {\"type\":5}\n\ndata: {\"type\":\"text_delta\",\"data\":\"s\"}\n\n"
       "data: {\"type\":\"text_delta\",\"text\":\"ok\"}\n\n",
       "ok"},
      {"null_keys_read_as_absent", "data: {\"type\":\"text_delta\",\"data\":null,\"text\":\"n\"}\n\n", "n"},
      {"unclosed_data_dropped_at_the_end", "data: {\"type\":\"text_delta\",\"text\":\"kept\"}\n\n"
                                           "data: {\"type\":\"text_delta\",\"text\":\"lost\"}",
       "kept"},
      {"last_line_without_line_feed_still_dispatches_nothing_but_counts",
       "data: {\"type\":\"text_delta\",\"text\":\"a\"}\n\n:comment", "a"},
      {"bad_utf8_becomes_replacement", "data: {\"type\":\"text_delta\",\"text\":\"a\xff\x62\"}\n\n", "a\xEF\xBF\xBD" "b"},
      {"name_cleared_by_an_empty_event", "event: error\n\ndata: {\"type\":\"text_delta\",\"text\":\"fine\"}\n\n",
       "fine"},
  };
  for (const ReplyCase& test : cases) {
    const Read read = read_stream(test.stream);
    ASSERT_FALSE(read.error) << test.label << ": " << read.error->message;
    EXPECT_EQ(read.reply, test.reply) << test.label;
  }
}

TEST(SseReplyReader, PersistenceCompleteEndsTheReplyAndNothingAfterIsRead) {
  const std::string stream =
      "data: {\"type\":\"text_delta\",\"text\":\"a\"}\n\n"
      "data: {\"type\":\"persistence_complete\"}\n\n"
      "data: {\"type\":\"text_delta\",\"text\":\"late\"}\n\n"
      "event: error\ndata: late failure\n\n";
  // With 0 the late events arrive in the same push as the one that ends the reply, so the reader
  // itself has to stop there. With 1 and 7 the end is found in the middle of a series of pushes.
  for (std::size_t piece : {0, 1, 7}) {
    const Read read = read_stream(stream, piece);
    ASSERT_FALSE(read.error) << piece;
    EXPECT_TRUE(read.done) << piece;
    EXPECT_EQ(read.reply, "a") << piece;
  }
}

TEST(SseReplyReader, ErrorEventFailsWhateverCameBefore) {
  // The spaces around the event name are trimmed before it is compared, and the two data lines are
  // joined by a line feed in the message.
  const Read read = read_stream(
      "data: {\"type\":\"text_delta\",\"text\":\"partial\"}\n\nevent:  error \ndata: boom\ndata: again\n\n");
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->kind, SseReadError::Kind::error_event);
  EXPECT_EQ(read.error->message, "gateway error event: boom\nagain");
  EXPECT_EQ(read.fragments, std::vector<std::string>{"partial"}) << "fragments before the error were written";
}

TEST(SseReplyReader, PiecesOfAnySizeGiveTheSameFragmentsAndReply) {
  // A multi-byte character in every fragment, so some cuts land inside one.
  std::string stream;
  std::vector<std::string> expected;
  for (const char* text : {"grüße ", "日本語 ", "emoji 🎉"}) {
    // Lines end in CR LF here, so some cuts also fall between the two bytes; that must not produce
    // an extra blank line.
    stream += std::string("data: {\"type\":\"text_delta\",\"data\":{\"text\":\"") + text + "\"}}\r\n\r\n";
    expected.emplace_back(text);
  }
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    const Read read = read_stream(stream, piece);
    ASSERT_FALSE(read.error) << piece;
    // Comparing the fragments, not just the joined reply, also catches an event handed out in two
    // parts.
    EXPECT_EQ(read.fragments, expected) << "piece size " << piece;
  }
}

TEST(SseReplyReader, LineOverOneMebibyteFails) {
  // "data: " takes 6 bytes and the line feed 1, so with kMaxSseLineBytes - 7 letters the line is
  // exactly at the limit. Its content is not JSON, which is skipped and not reported.
  const std::string fits = "data: " + std::string(kMaxSseLineBytes - 7, 'x') + "\n";  // with its line feed: the limit
  EXPECT_FALSE(read_stream(fits + "\n", 4096).error);
  const std::string over = "data: " + std::string(kMaxSseLineBytes, 'x') + "\n\n";
  // Given whole, the line is too long within a single push. In pieces of 4096 no push is large, so
  // the bytes held over from earlier ones have to be counted too.
  for (std::size_t piece : {std::size_t{0}, std::size_t{4096}}) {
    const Read read = read_stream(over, piece);
    ASSERT_TRUE(read.error) << piece;
    EXPECT_EQ(read.error->kind, SseReadError::Kind::line_too_long);
    EXPECT_TRUE(read.error->message.starts_with("read SSE: ")) << read.error->message;
  }
}

TEST(SseReplyReader, RefusedFragmentEndsTheRead) {
  SseReplyReader reader([](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("write reply: broken pipe"));
  });
  auto progress = reader.push("data: {\"type\":\"text_delta\",\"text\":\"a\"}\n\n");
  ASSERT_FALSE(progress);
  EXPECT_EQ(progress.error().kind, SseReadError::Kind::write_failed);
  // The callback's own message comes through without a prefix, unlike the line-length error, which
  // starts with "read SSE: ".
  EXPECT_EQ(progress.error().message, "write reply: broken pipe");
}

TEST(SseReplyReader, DebugTapSeesEveryLineBeforeItIsHandled) {
  std::vector<std::string> lines;
  // The fragment callback is left empty, so the reader has to accept the text fragment below
  // without one to call.
  SseReplyReader reader({}, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(reader.push(": hi\r\ndata: {\"type\":\"text_delta\",\"text\":\"a\"}\n\nevent: x"));
  ASSERT_TRUE(reader.finish());
  // The tap gets lines without CR or LF, and the blank line that closes an event appears as an
  // empty string. The last line has no line feed, so it is only known to be complete once finish()
  // is called.
  EXPECT_EQ(lines, (std::vector<std::string>{": hi", "data: {\"type\":\"text_delta\",\"text\":\"a\"}", "", "event: x"}));
}

}  // namespace
}  // namespace tool::ask
