/*
 * Checks reading claims from the middle part of a token, with no signature check: the tokens here
 * carry a bare "s" or nothing in its place. Each token goes through the three readers for expiry,
 * user and container, and a claim that is missing or of the wrong type must come back empty
 * instead of failing. The last test calls the decoder under its own name to pin how it treats odd
 * base64 endings.
 */
#include "app/session/token_claims.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace {

using namespace app::session::claims;

std::string token_with_payload(std::string_view payload_text) {
  return "h." + base::base64::encode_url(payload_text) + ".s";
}

// An unset field means the reader must return no value. That differs from an empty text, which
// counts as a value.
struct Expected {
  std::optional<std::int64_t> exp;
  std::optional<std::string> user;
  std::optional<std::string> container;
};

TEST(TokenClaims, ReadsTheClaimsTheSessionIsMadeOf) {
  struct Case {
    const char* name;
    std::string token;
    Expected expected;
  };
  // exp must be written as a plain integer: 1e3 is refused although it equals 1000, and
  // 9223372036854775808 is one more than a signed 64-bit number can hold.
  const Case cases[] = {
      {"all three", token_with_payload(R"({"exp":1700000000,"sub":"u1","containerId":"c1"})"),
       {1700000000, "u1", "c1"}},
      {"userInfoID wins over sub", token_with_payload(R"({"userInfoID":"a","sub":"b"})"), {{}, "a", {}}},
      {"userInfoID not a text falls to sub", token_with_payload(R"({"userInfoID":7,"sub":"b"})"), {{}, "b", {}}},
      {"empty texts count", token_with_payload(R"({"sub":"","containerId":""})"), {{}, "", ""}},
      {"negative exp", token_with_payload(R"({"exp":-5})"), {-5, {}, {}}},
      {"exp with a fraction", token_with_payload(R"({"exp":1.5})"), {}},
      {"exp with an exponent", token_with_payload(R"({"exp":1e3})"), {}},
      {"exp as digits in a text", token_with_payload(R"({"exp":"1700000000"})"), {}},
      {"exp above the signed range", token_with_payload(R"({"exp":9223372036854775808})"), {}},
      {"containerId not a text", token_with_payload(R"({"containerId":5})"), {}},
      {"payload not an object", token_with_payload(R"([1,2])"), {}},
      {"no dot at all", "abc", {}},
      {"single dot, no signature", "h." + base::base64::encode_url(R"({"sub":"u2"})"), {{}, "u2", {}}},
      {"standard alphabet with padding", "h." + base::base64::encode(R"({"sub":"u3>?"})") + ".s", {{}, "u3>?", {}}},
      {"a space in the payload", "h.eyJ zdWIiOiJ1In0.s", {}},
      {"not JSON", token_with_payload("not json"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jwt_exp_unverified(c.token), c.expected.exp);
    EXPECT_EQ(jwt_user_id_unverified(c.token), c.expected.user);
    EXPECT_EQ(jwt_container_id_unverified(c.token), c.expected.container);
  }
}

TEST(TokenClaims, DecodesALengthNoEncoderMakesByDroppingTheSpareBits) {
  // {"a":1} is 7 bytes, 10 characters unpadded; one character more (length mod 4 = 3
  // becomes mod 4 = 1 after cutting) is what some issuers emit.
  std::string payload = base::base64::encode_url(R"({"a":1})");
  // Six of the 7 bytes fill 8 characters and the last byte takes 2, giving 10, and 10 mod 4 is 2.
  ASSERT_EQ(payload.size() % 4, 2u);
  EXPECT_EQ(decode_claims_unverified("h." + payload + "A.s"), nlohmann::json({{"a", 1}}));
  // The first "=" ends the data.
  EXPECT_EQ(decode_claims_unverified("h." + payload + "==garbage"), nlohmann::json({{"a", 1}}));
}

}  // namespace
