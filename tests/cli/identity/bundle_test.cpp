/*
 * Checks the path of a bundle from pasted text to a decoded object, and what that object then
 * reports or writes. A table sends good and bad texts through decode_bundle and compares the start
 * of each refusal's message. The remaining tests read decoded fields, or build Bundle objects
 * directly to pin down expiry, the identity JSON and key masking. The tests share no state, and
 * most texts come from the fixture's bundle_text, which adds the prefix and the encoding.
 */
#include "cli/identity/bundle.h"

#include <gtest/gtest.h>

#include "cli/identity/bundle_fixture.h"

namespace tool::identity {
namespace {

using testing::bundle_json;
using testing::bundle_text;

// A non-empty `error` is only the beginning of the expected message, so a case can leave out
// details such as the parser's own wording.
struct DecodeCase {
  const char* label;
  std::string text;
  std::string error;  // empty: decodes
};

void PrintTo(const DecodeCase& test, std::ostream* out) { *out << test.label; }

class BundleDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BundleDecode, AcceptsOrRefusesWithItsMessage) {
  const DecodeCase& test = GetParam();
  auto bundle = decode_bundle(test.text);
  if (test.error.empty()) {
    // A fatal assertion, so a refused text stops the case here and shows the decoder's message.
    ASSERT_TRUE(bundle) << bundle.error().message;
    return;
  }
  ASSERT_FALSE(bundle);
  // Cuts the actual message to the expected length before comparing. For "base64 decode: " that is
  // the first 15 characters, and whatever follows is free to vary.
  EXPECT_EQ(bundle.error().message.substr(0, test.error.size()), test.error) << bundle.error().message;
}

// The text cut into lines of `width` characters, as a mail client would wrap it.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  // The last piece may be shorter and still gets a line end: 45 characters at width 20 give pieces
  // of 20, 20 and 5. A width of 0 would never advance.
  for (std::size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + "\r\n";
  return out;
}

// Neighbouring cases mark the edges of a rule. Outer whitespace and inner line breaks are
// accepted, but a space inside is refused. Plain http passes for loopback and localhost only among
// the hosts tried. A key starting with "kr_" needs no container, while "kx_abcdef" and the bare
// "kr" do. An empty object lacks the key too, yet the domain is what gets reported, so that check
// comes first. `substr(10)` removes the ten characters of "kestrelon_" so that another prefix can
// be put in front.
INSTANTIATE_TEST_SUITE_P(
    Table, BundleDecode,
    ::testing::Values(
        DecodeCase{"valid", bundle_text(bundle_json()), ""},
        DecodeCase{"spaces_and_line_end_around", "  \t" + bundle_text(bundle_json()) + " \r\n", ""},
        DecodeCase{"line_breaks_inside", wrapped(bundle_text(bundle_json()), 20), ""},
        DecodeCase{"unknown_keys_ignored", bundle_text(bundle_json(R"(,"z":{"deep":[1,2]})")), ""},
        DecodeCase{"short_code_key_needs_no_container",
                   bundle_text(R"({"d":"https://gw.example","k":"kr_abcdef"})"), ""},
        DecodeCase{"http_to_loopback", bundle_text(R"({"d":"http://127.0.0.1:8080/gateway","c":"c","k":"k"})"), ""},
        DecodeCase{"http_to_localhost", bundle_text(R"({"d":"http://localhost:1","c":"c","k":"k"})"), ""},
        DecodeCase{"wrong_prefix", "chatroom_" + bundle_text(bundle_json()).substr(10),
                   "not a kestrelon bundle (expected prefix \"kestrelon_\")"},
        DecodeCase{"prefix_case_matters", "Kestrelon_" + bundle_text(bundle_json()).substr(10),
                   "not a kestrelon bundle"},
        DecodeCase{"unpadded_empty_object", "kestrelon_e30", "bundle missing domain"},
        DecodeCase{"padding_refused", "kestrelon_e30=", "base64 decode: "},
        DecodeCase{"standard_alphabet_refused", "kestrelon_ab+/", "base64 decode: "},
        DecodeCase{"space_inside_refused", "kestrelon_eyJk IjoiIn0", "base64 decode: "},
        DecodeCase{"not_json", bundle_text("d=https://x"), "json decode: "},
        DecodeCase{"json_array", bundle_text(R"(["https://x"])"), "json decode: "},
        DecodeCase{"wrong_kind", bundle_text(bundle_json(R"(,"exp":"soon")")), "json decode: invalid type: string"},
        DecodeCase{"trailing_text", bundle_text(bundle_json() + "x"), "json decode: "},
        DecodeCase{"missing_domain", bundle_text(R"({"c":"c","k":"k"})"), "bundle missing domain"},
        DecodeCase{"ftp_domain", bundle_text(R"({"d":"ftp://files.example","c":"c","k":"k"})"),
                   "bundle domain must be http(s) URL, got \"ftp://files.example\""},
        DecodeCase{"bare_host_domain", bundle_text(R"({"d":"gw.example","c":"c","k":"k"})"),
                   "bundle domain must be http(s) URL, got \"gw.example\""},
        DecodeCase{"http_to_network_host", bundle_text(R"({"d":"http://gw.example","c":"c","k":"k"})"),
                   "bundle domain \"http://gw.example\" refused: "},
        DecodeCase{"missing_key", bundle_text(R"({"d":"https://gw.example","c":"c"})"), "bundle missing bearer (k)"},
        DecodeCase{"ordinary_key_without_container", bundle_text(R"({"d":"https://gw.example","k":"kx_abcdef"})"),
                   "bundle missing container_id (required for raw VKR bearer)"},
        DecodeCase{"bare_short_form_is_no_short_code", bundle_text(R"({"d":"https://gw.example","k":"kr"})"),
                   "bundle missing container_id"}),
    [](const ::testing::TestParamInfo<DecodeCase>& case_info) { return std::string(case_info.param.label); });

// The negative expiry shows that decoding does not refuse a bundle already past its time; that is
// left to `expired`. The key counts as a short code even though a container is given as well.
TEST(Bundle, DecodesEveryField) {
  auto bundle = decode_bundle(
      bundle_text(R"({"d":"https://gw.example/a","c":"ctr","k":"kr_x","s":"me","exp":-7,"l":"lap",)"
                  R"("x":["shell","Files"]})"));
  ASSERT_TRUE(bundle) << bundle.error().message;
  EXPECT_EQ(bundle->domain, "https://gw.example/a");
  EXPECT_EQ(bundle->container_id, "ctr");
  EXPECT_EQ(bundle->vkr_key, "kr_x");
  EXPECT_EQ(bundle->scope, "me");
  EXPECT_EQ(bundle->expires_at, -7);
  EXPECT_EQ(bundle->label, "lap");
  EXPECT_TRUE(bundle->is_short_code());
  EXPECT_TRUE(bundle->has_capability("shell"));
  EXPECT_FALSE(bundle->has_capability("files")) << "capability names match exactly";
}

// An expiry of 0 means that the bundle does not expire, whereas a negative one is an ordinary time
// in the past. With 100, the bundle is still good at 99 and expired from 100 on.
TEST(Bundle, ExpiryCountsTheCurrentSecondAsPast) {
  struct Case {
    std::int64_t expires_at;
    std::int64_t now;
    bool expired;
  };
  for (const Case& test : {Case{0, 1'900'000'000, false}, Case{100, 99, false}, Case{100, 100, true},
                           Case{100, 101, true}, Case{-5, 0, true}}) {
    const Bundle bundle{.expires_at = test.expires_at};
    EXPECT_EQ(bundle.expired(test.now), test.expired) << test.expires_at << " at " << test.now;
  }
}

TEST(Bundle, IdentityJsonLeavesOutZeroExpiryEmptyLabelAndNoCapabilities) {
  // The scope is left empty on purpose: "s" is still written as an empty string, unlike the
  // optional keys, which disappear.
  const Bundle minimal{.domain = "https://gw.example", .container_id = "c", .vkr_key = "k"};
  EXPECT_EQ(identity_json(minimal),
            "{\n  \"d\": \"https://gw.example\",\n  \"c\": \"c\",\n  \"k\": \"k\",\n  \"s\": \"\"\n}\n");

  Bundle full = minimal;
  full.scope = "me";
  full.expires_at = 1'900'000'000;
  full.label = "lap";
  full.capabilities = {"shell", "files"};
  EXPECT_EQ(identity_json(full),
            "{\n  \"d\": \"https://gw.example\",\n  \"c\": \"c\",\n  \"k\": \"k\",\n  \"s\": \"me\",\n"
            "  \"exp\": 1900000000,\n  \"l\": \"lap\",\n  \"x\": [\n    \"shell\",\n    \"files\"\n  ]\n}\n");

  // The identity JSON is read back directly, without prefix or Base64, to show that the optional
  // fields survive a round trip.
  auto back = base::json::read_text<Bundle>(identity_json(full));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->capabilities, full.capabilities);
  EXPECT_EQ(back->expires_at, full.expires_at);
}

TEST(Bundle, MaskKeyNeverShowsTheWholeKey) {
  struct Case {
    std::string key;
    std::string shown;
  };
  // A masked key shows its first 12 and last 4 characters, so a 16-character key would be shown in
  // full. The shortest key masked here has 24 characters, which keeps 8 hidden; 23 is still too
  // short. The last key has 35 characters and hides 19.
  for (const Case& test : {Case{"", "<too short>"}, Case{"abcdefghijkl", "<too short>"},
                           Case{"abcdefghijklmnop", "<too short>"}, Case{std::string(23, 'a'), "<too short>"},
                           Case{"abcdefghijkl--------WXYZ", "abcdefghijkl…WXYZ"},
                           Case{"kr_0123456789abcdefghijklmnopqrstuv", "kr_012345678…stuv"}}) {
    EXPECT_EQ(mask_key(test.key), test.shown) << test.key;
  }
}

}  // namespace
}  // namespace tool::identity
