/*
 * Checks how message text becomes a frame and how frames become message text. The decoding table
 * asks only whether decode_in_frame yields a frame; a separate test looks at the values it fills
 * in. Encoding cases build a frame with its own function, pass it through frame_text and compare
 * the whole string, so key order and left-out keys count too. The last test holds this_platform()
 * against what the running kernel reports.
 */
#include "cli/bridge/frames.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace tool::bridge {
namespace {

struct DecodeCase {
  std::string name;
  std::string message;
  bool decodes;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase; a failure then shows the case name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AcceptsOnlyObjectsWithKnownKeysOfTheRightType) {
  EXPECT_EQ(decode_in_frame(GetParam().message).has_value(), GetParam().decodes) << GetParam().message;
}

// 18446744073709551615 is 2^64-1, past the int64 maximum of 9223372036854775807, so it must be
// refused rather than wrap to -1. Case names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(DecodeCase{"exec", R"({"type":"exec","id":"1","cmd":"ls","timeout_ms":5})", true},
                      DecodeCase{"unknown_keys_skipped", R"({"type":"x","zzz":[1,{"a":2}]})", true},
                      DecodeCase{"null_is_absent", R"({"type":"exec","cwd":null})", true},
                      DecodeCase{"not_json", "exec", false},
                      DecodeCase{"not_object", R"(["type","exec"])", false},
                      DecodeCase{"text_for_number", R"({"type":"exec","timeout_ms":"5"})", false},
                      DecodeCase{"fraction_for_integer", R"({"type":"write_chunk","seq":1.5})", false},
                      DecodeCase{"number_for_text", R"({"type":"read_file","path":7})", false},
                      DecodeCase{"number_for_bool", R"({"type":"write_chunk","eof":1})", false},
                      DecodeCase{"too_large_for_int64", R"({"size":18446744073709551615})", false},
                      DecodeCase{"too_deep", std::string(100, '[') + std::string(100, ']'), false}),
    [](const auto& p) { return p.param.name; });

TEST(DecodeInFrame, KeysMatchWithoutLetterCaseAndArgumentsStayRaw) {
  auto frame = decode_in_frame(R"({"TYPE":"mcp_call","Server":"s","arguments":{"q":[1,2]},"Size":-3})");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->type, "mcp_call");
  EXPECT_EQ(frame->server, "s");
  // Decoding keeps a negative size as it came, so a decoded frame is no proof of a usable size.
  EXPECT_EQ(frame->size, -3);
  ASSERT_TRUE(frame->arguments.has_value());
  EXPECT_EQ(frame->arguments->dump(), R"({"q":[1,2]})");
  EXPECT_FALSE(decode_in_frame(R"({"type":"ping"})")->arguments.has_value());
}

struct EncodeCase {
  std::string name;
  // Ordered, so keys come out as they were inserted; plain nlohmann::json would sort them and no
  // longer match the text in want.
  nlohmann::ordered_json frame;
  std::string want;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, LeavesOutOnlyTheOptionalZeroes) { EXPECT_EQ(frame_text(GetParam().frame), GetParam().want); }

// Whether a zero is written depends on the frame: file_chunk keeps seq 0, upload_chunk drops it,
// and write_ack keeps bytes 0 and ok false. In the UTF-8 case the lone byte ff becomes U+FFFD, the
// bytes ef bf bd; they stand in an ordinary literal between the raw ones because raw strings do
// not process escapes.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeTest,
    ::testing::Values(
        EncodeCase{"denied_exec", exec_result_frame("1", {.status = "denied", .error = "no"}),
                   R"({"type":"exec_result","id":"1","status":"denied","stdout":"","stderr":"","exit_code":0,)"
                   R"("duration_ms":0,"truncated":false,"error":"no"})"},
        EncodeCase{"exec_with_counts", exec_result_frame("2", {.status = "exited", .stdout_text = "a\n", .cwd = "/t",
                                                               .stdout_lines = 1}),
                   R"({"type":"exec_result","id":"2","status":"exited","stdout":"a\n","stderr":"","exit_code":0,)"
                   R"("duration_ms":0,"truncated":false,"cwd":"/t","stdout_lines":1})"},
        EncodeCase{"empty_file_chunk", file_chunk_frame("r", 0, "", true),
                   R"({"type":"file_chunk","id":"r","seq":0,"eof":true})"},
        EncodeCase{"first_upload_chunk_has_no_seq", upload_frame({.type = "upload_chunk", .id = "p", .data = "QQ=="}),
                   R"({"type":"upload_chunk","id":"p","data":"QQ=="})"},
        EncodeCase{"empty_upload_begin", upload_frame({.type = "upload_begin", .id = "p"}),
                   R"({"type":"upload_begin","id":"p"})"},
        EncodeCase{"failed_write_ack", write_ack_frame("w", 0, false, "", "bad"),
                   R"({"type":"write_ack","id":"w","bytes":0,"ok":false,"error":"bad"})"},
        EncodeCase{"bad_utf8_replaced", exec_result_frame("3", {.status = "exited", .stdout_text = "\xff"}),
                   R"({"type":"exec_result","id":"3","status":"exited","stdout":")" "\xef\xbf\xbd" R"(","stderr":"",)"
                   R"("exit_code":0,"duration_ms":0,"truncated":false})"},
        EncodeCase{"client_hello", hello_frame({.client = "kestrelon-cli-sync", .version = "0.3.0"}),
                   R"({"type":"hello","client":"kestrelon-cli-sync","version":"0.3.0","capabilities":[]})"}),
    [](const auto& p) { return p.param.name; });

// The kernel's name for the processor this test runs on, in the words the hello uses:
// a build that named another processor would send the gateway a wrong platform.
TEST(HelloPlatform, NamesTheProcessorThisBuildRunsOn) {
  utsname machine{};
  ASSERT_EQ(::uname(&machine), 0);
  const std::string_view kernel_word = machine.machine;
  // On a processor other than these two the test wants "unknown", so supporting a new one means
  // extending this chain too.
  const std::string expected = kernel_word == "x86_64" ? "amd64" : kernel_word == "aarch64" ? "arm64" : "unknown";
  EXPECT_EQ(this_platform().arch, expected) << "kernel machine " << kernel_word;
  EXPECT_EQ(this_platform().os, "linux");
}

}  // namespace
}  // namespace tool::bridge
