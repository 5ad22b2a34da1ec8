#include "cli/bridge/chunk_frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/base64.h"
#include "cli/bridge/frames.h"

namespace tool::bridge {
namespace {

// What an upload gets from a message: the chunk's fields and its decoded data (or the
// decoding error); none when the message is not a write_chunk the daemon can read.
struct Seen {
  std::string id;
  std::int64_t seq = 0;
  bool eof = false;
  std::string data;
  std::string decoded;  // bytes, or the Base64 error
  bool operator==(const Seen&) const = default;
};

std::string decoded_text(std::string_view data) {
  std::string out;
  auto decoded = base::base64::decode_into(data, out);
  return decoded ? out : "error: " + decoded.error();
}

std::optional<Seen> through_general_reader(std::string_view message) {
  auto frame = decode_in_frame(message);
  if (!frame || frame->type != "write_chunk") return std::nullopt;
  return Seen{frame->id, frame->seq, frame->eof, frame->data, decoded_text(frame->data)};
}

// The daemon's road: the fast reader, and the general one for what it leaves.
std::optional<Seen> through_daemon(std::string_view message) {
  const auto chunk = read_write_chunk(message);
  if (!chunk) return through_general_reader(message);
  return Seen{std::string(chunk->id), chunk->seq, chunk->eof, std::string(chunk->data), decoded_text(chunk->data)};
}

struct ReadCase {
  std::string name;
  std::string message;
  bool fast;  // whether the fast reader takes it
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ChunkReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChunkReaderTest, AgreesWithTheGeneralReader) {
  const auto& c = GetParam();
  EXPECT_EQ(read_write_chunk(c.message).has_value(), c.fast) << c.message;
  EXPECT_EQ(through_daemon(c.message), through_general_reader(c.message)) << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkReaderTest,
    ::testing::Values(
        ReadCase{"plain", R"({"type":"write_chunk","id":"w1","seq":3,"data":"QUJD","eof":false})", true},
        ReadCase{"keys_in_any_order", R"({"eof":true,"data":"QQ==","seq":0,"id":"w","type":"write_chunk"})", true},
        ReadCase{"white_space", " {\n \"type\" : \"write_chunk\" ,\t\"id\":\"w\",\"eof\" :true }\r\n", true},
        ReadCase{"missing_keys_are_zero", R"({"type":"write_chunk","id":"w"})", true},
        ReadCase{"empty_data", R"({"type":"write_chunk","id":"w","seq":1,"data":""})", true},
        ReadCase{"negative_seq", R"({"type":"write_chunk","id":"w","seq":-12})", true},
        ReadCase{"bad_base64_padding", R"({"type":"write_chunk","id":"w","data":"QQ="})", true},
        ReadCase{"bad_base64_character", R"({"type":"write_chunk","id":"w","data":"Q!=="})", true},
        ReadCase{"bad_base64_spare_bits", R"({"type":"write_chunk","id":"w","data":"QR=="})", true},
        ReadCase{"largest_plain_seq", R"({"type":"write_chunk","seq":999999999999999999})", true},
        // Long texts, checked several bytes to a step: one odd byte anywhere declines.
        ReadCase{"long_data", R"({"type":"write_chunk","id":"w","data":"QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"})", true},
        ReadCase{"delete_deep_in_id", "{\"type\":\"write_chunk\",\"id\":\"abcdefghijk\x7Fmnop\"}", false},
        ReadCase{"control_deep_in_data", "{\"type\":\"write_chunk\",\"data\":\"QUJDREVGR0hJ\x1FSktM\"}", false},
        ReadCase{"utf8_deep_in_id", "{\"type\":\"write_chunk\",\"id\":\"abcdefghi\xC3\xA9jk\"}", false},
        ReadCase{"escape_in_tail_of_data", R"({"type":"write_chunk","data":"QUJDREVGR0hJSktM\/Q"})", false},
        ReadCase{"escaped_data", R"({"type":"write_chunk","id":"w","data":"QQ\u003d\u003d"})", false},
        ReadCase{"escaped_slash_in_data", R"({"type":"write_chunk","id":"w","data":"ab\/c"})", false},
        ReadCase{"escaped_quote_in_id", R"({"type":"write_chunk","id":"a\"b","data":"QQ=="})", false},
        ReadCase{"unicode_id", "{\"type\":\"write_chunk\",\"id\":\"w\xC3\xA9\"}", false},
        ReadCase{"unicode_escape_in_id", R"({"type":"write_chunk","id":"w\u00e9"})", false},
        ReadCase{"bad_utf8_in_id", "{\"type\":\"write_chunk\",\"id\":\"w\xFF\"}", false},
        ReadCase{"control_character_in_data", "{\"type\":\"write_chunk\",\"data\":\"QQ\x01==\"}", false},
        ReadCase{"key_in_other_case", R"({"TYPE":"write_chunk","id":"w","Seq":2})", false},
        ReadCase{"extra_unknown_key", R"({"type":"write_chunk","id":"w","note":[1,{"a":2}]})", false},
        ReadCase{"extra_known_key_of_wrong_type", R"({"type":"write_chunk","id":"w","path":7})", false},
        ReadCase{"duplicate_key", R"({"type":"write_chunk","id":"w","seq":"x","seq":1})", false},
        ReadCase{"seq_as_text", R"({"type":"write_chunk","id":"w","seq":"1"})", false},
        ReadCase{"seq_as_fraction", R"({"type":"write_chunk","id":"w","seq":1.5})", false},
        ReadCase{"seq_with_exponent", R"({"type":"write_chunk","id":"w","seq":1e2})", false},
        ReadCase{"seq_with_leading_zero", R"({"type":"write_chunk","id":"w","seq":01})", false},
        ReadCase{"seq_past_int64", R"({"type":"write_chunk","seq":9223372036854775808})", false},
        ReadCase{"eof_null", R"({"type":"write_chunk","id":"w","eof":null})", false},
        ReadCase{"eof_as_number", R"({"type":"write_chunk","id":"w","eof":1})", false},
        ReadCase{"eof_misspelt", R"({"type":"write_chunk","id":"w","eof":truer})", false},
        ReadCase{"other_type", R"({"type":"file_chunk","id":"w","data":"QQ=="})", false},
        ReadCase{"no_type", R"({"id":"w","data":"QQ=="})", false},
        ReadCase{"trailing_comma", R"({"type":"write_chunk","id":"w",})", false},
        ReadCase{"text_after_the_object", R"({"type":"write_chunk","id":"w"} x)", false},
        ReadCase{"cut_short", R"({"type":"write_chunk","id":"w","data":"QQ==)", false},
        ReadCase{"not_an_object", R"(["type","write_chunk"])", false}),
    [](const auto& p) { return p.param.name; });

struct WriteCase {
  std::string name;
  std::string id;
  std::int64_t seq;
  std::string bytes;
  bool eof;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ChunkWriterTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ChunkWriterTest, WritesWhatTheGeneralWriterWrites) {
  const auto& c = GetParam();
  const auto data = base::base64::encode(c.bytes);
  ChunkFrameWriter file(ChunkFrameWriter::Kind::file_chunk, c.id);
  ChunkFrameWriter upload(ChunkFrameWriter::Kind::upload_chunk, c.id);
  // Twice over one writer: the buffer it keeps must not leak one frame into the next.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(file.frame(c.seq, c.bytes, c.eof), frame_text(file_chunk_frame(c.id, c.seq, data, c.eof)));
    EXPECT_EQ(upload.frame(c.seq, c.bytes, c.eof),
              frame_text(upload_frame({.type = "upload_chunk", .id = c.id, .seq = c.seq, .data = data, .eof = c.eof})));
    (void)file.frame(c.seq + 1, std::string(3000, 'z'), !c.eof);
    (void)upload.frame(c.seq + 1, std::string(3000, 'z'), !c.eof);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkWriterTest,
    ::testing::Values(WriteCase{"first_data_frame", "r1", 0, "hello", false},
                      WriteCase{"later_data_frame", "r1", 7, std::string("\0\xff\x80", 3), false},
                      WriteCase{"empty_last_frame", "r1", 3, "", true},
                      WriteCase{"empty_file", "r1", 0, "", true},
                      WriteCase{"id_with_quote_and_backslash", "a\"b\\c", 1, "x", false},
                      WriteCase{"id_with_controls", "a\nb\x01", 2, "xy", false},
                      WriteCase{"id_with_unicode", "r\xC3\xA9\xE2\x80\xA8", 0, "xyz", false},
                      WriteCase{"id_with_bad_utf8", "r\xFF\xC3", 0, "xyz", true}),
    [](const auto& p) { return p.param.name; });

// The texts the cloud agent reads, pinned as they are on the wire today, so that the
// fast writer and the general one cannot drift together.
TEST(ChunkWriterWire, FramesReadExactlyAsBefore) {
  ChunkFrameWriter file(ChunkFrameWriter::Kind::file_chunk, "r1");
  EXPECT_EQ(file.frame(0, "hello", false), R"({"type":"file_chunk","id":"r1","seq":0,"data":"aGVsbG8=","eof":false})");
  EXPECT_EQ(file.frame(1, "", true), R"({"type":"file_chunk","id":"r1","seq":1,"eof":true})");
  ChunkFrameWriter upload(ChunkFrameWriter::Kind::upload_chunk, "p\"1");
  EXPECT_EQ(upload.frame(0, "hi", false), R"({"type":"upload_chunk","id":"p\"1","data":"aGk="})");
  EXPECT_EQ(upload.frame(2, "", true), R"({"type":"upload_chunk","id":"p\"1","seq":2,"eof":true})");
}

}  // namespace
}  // namespace tool::bridge
