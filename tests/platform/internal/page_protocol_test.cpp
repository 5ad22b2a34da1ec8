/*
 * Checks the messages a page posts and the texts sent back to it by calling the protocol functions
 * directly, with no window or backend. The parsing tests hand parse_page_request one JSON text
 * with the expected token, then look at the request it gives or at the error's why and call. The
 * rest feed literal page addresses and one event to the functions that judge or build them. Tables
 * pair each input with its expected result, a null pointer marking the opposite outcome where a
 * table has one.
 */
#include "platform/internal/page_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Bytes;
using platform::Json;
using namespace platform::internal;

constexpr std::string_view kToken = "tok-1";

// Starts from a message the parser accepts and lets the given fields replace its keys, so a case
// spells out only what differs. update can add or replace a key but not remove one, which is why
// the case without a token builds its own object.
std::string message(Json fields) {
  Json base{{"token", kToken}, {"page", "p1"}, {"id", 3}, {"name", "cmd"}};
  base.update(fields);
  return base.dump();
}

TEST(PageProtocol, ReadsWellFormedMessages) {
  auto with_args = parse_page_request(message({{"args", {{"a", 1}}}}), kToken);
  ASSERT_TRUE(with_args) << with_args.error().why;
  EXPECT_EQ(with_args->page, "p1");
  EXPECT_EQ(with_args->id, 3u);
  EXPECT_EQ(with_args->name, "cmd");
  EXPECT_EQ(std::get<Json>(with_args->payload), (Json{{"a", 1}}));

  // The text AAH/ carries the 24 bits of 0, 1 and 255, and its slash belongs to the standard
  // Base64 alphabet, not the URL one.
  auto with_bytes = parse_page_request(message({{"bytes", "AAH/"}}), kToken);
  ASSERT_TRUE(with_bytes) << with_bytes.error().why;
  EXPECT_EQ(std::get<Bytes>(with_bytes->payload), (Bytes{0, 1, 255}));

  // With neither args nor bytes the payload is still Json, an empty object, so a command without
  // arguments needs no special case.
  auto neither = parse_page_request(message(Json::object()), kToken);
  ASSERT_TRUE(neither);
  EXPECT_EQ(std::get<Json>(neither->payload), Json::object());
}

TEST(PageProtocol, RefusesMessagesNotFromTheAppScript) {
  std::string deep = std::string(500, '[') + std::string(500, ']');
  // Apart from the two raw texts at the end, each case departs from an acceptable message in one
  // respect, so a case that passes points at the one check that failed. The raw texts, a cut-off
  // object and a top-level array, cannot come from message().
  const std::string cases[] = {
      message({{"token", "other"}}),
      message({{"token", nullptr}}),
      Json{{"page", "p1"}, {"id", 3}, {"name", "cmd"}}.dump(),
      message({{"id", 0}}),
      message({{"id", -1}}),
      message({{"id", "3"}}),
      message({{"page", ""}}),
      message({{"page", std::string(65, 'a')}}),
      message({{"name", 5}}),
      message({{"args", Json::object()}, {"bytes", ""}}),
      message({{"bytes", "not base64!"}}),
      message({{"args", Json::parse(deep)}}),
      "{\"token\":",
      "[1,2]",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_page_request(text, kToken)) << text.substr(0, 80);
}

// What the page script posts when its arguments cannot be taken: the call it names is
// answered with why, in words that repeat nothing the arguments held.
TEST(PageProtocol, RefusedCallsAreNamedForTheirAnswer) {
  const std::string head = R"({"token":"tok-1","page":"p1","id":3,"name":"conversation_create",)";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The 120 arrays plus the args object around them stay under the limit of 128 levels, while the
  // 200 above go past it.
  const std::string fine_depth = std::string(120, '[') + std::string(120, ']');
  // In the last case the head is 65 bytes and its tail 24, so the text ends at byte 89 and the
  // error names byte 90, just past the end. The offset 3 in the Base64 case is the space after
  // `not`, counted from zero.
  const struct {
    std::string text;
    const char* why;  // nullptr: accepted
  } cases[] = {
      {head + R"("args":{"title":"secret\uD800b"}})",
       "a text holds a lone surrogate (half of a UTF-16 pair), which is not Unicode text"},
      {head + R"("args":{"title":"secret\uDC00"}})",
       "a text holds a lone surrogate (half of a UTF-16 pair), which is not Unicode text"},
      {head + R"("args":{"x":)" + deep + "}}", "the arguments are nested deeper than 128 levels"},
      {head + R"("args":{"x":)" + fine_depth + "}}", nullptr},
      {head + R"("args":{"title":"\uD83E\uDD8A"}})", nullptr},
      {head + R"("args":{},"bytes":""})", "message with both args and bytes"},
      {head + R"("bytes":"not base64!"})", "message bytes are not Base64 text: invalid base64: character outside the alphabet at offset 3"},
      {head + R"("args":{"title":"secret")", "the message is not JSON (byte 90)"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_request(c.text, kToken);
    if (c.why == nullptr) {
      EXPECT_TRUE(parsed) << c.text.substr(0, 100);
      continue;
    }
    ASSERT_FALSE(parsed) << c.text.substr(0, 100);
    // Comparing the whole text, not searching in it, is what proves that `secret` from the
    // arguments is not echoed.
    EXPECT_EQ(parsed.error().why, c.why);
    ASSERT_TRUE(parsed.error().call) << c.why;
    EXPECT_EQ(parsed.error().call->page, "p1");
    EXPECT_EQ(parsed.error().call->id, 3u);
    EXPECT_EQ(parsed.error().call->name, "conversation_create");
  }
  EXPECT_EQ(refused_call("conversation_create", "why"), Json("Command conversation_create refused: why"));

  // A name the page could not write still leaves the call to answer; a wrong token does not.
  auto nameless = parse_page_request(R"({"token":"tok-1","page":"p1","id":4,"name":"a\uD800"})", kToken);
  ASSERT_FALSE(nameless);
  // The lone surrogate is in the name itself, so the call can be matched by its id only, and
  // refused_call then gets an empty name.
  ASSERT_TRUE(nameless.error().call);
  EXPECT_EQ(nameless.error().call->id, 4u);
  EXPECT_EQ(refused_call("", "why"), Json("A command call was refused: why"));
  auto forged = parse_page_request(R"({"token":"other","page":"p1","id":4,"name":"x","args":{"t":"\uD800"}})", kToken);
  ASSERT_FALSE(forged);
  // This text has a wrong token and a lone surrogate at once; the token decides, so no call is
  // named even though page, id and name are readable.
  EXPECT_FALSE(forged.error().call);
}

TEST(PageProtocol, AppPagesAreTheAppSchemeOnItsHost) {
  // The host must be exactly localhost. The refused cases include ones that a plain prefix
  // comparison would let through: a longer host name, localhost as the user part before @, and a
  // port.
  const struct {
    const char* uri;
    bool app;
  } cases[] = {
      {"kestrelon-app://localhost/index.html", true},
      {"kestrelon-app://localhost/", true},
      {"kestrelon-app://localhost.example.com/", false},
      {"kestrelon-app://localhost@example.com/", false},
      {"kestrelon-app://localhost:8080/", false},
      {"kestrelon-app://other/", false},
      {"http://localhost/", false},
      {"data:text/html,kestrelon-app://localhost/", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_page(c.uri, "kestrelon-app"), c.app) << c.uri;
}

TEST(PageProtocol, WindowPagesMustBeAppFiles) {
  const struct {
    const char* page;
    const char* url;  // nullptr: refused
  } cases[] = {
      {"index.html", "kestrelon-app://localhost/index.html"},
      {"/index.html", "kestrelon-app://localhost/index.html"},
      {"index.html#floating-chat?conv=7", "kestrelon-app://localhost/index.html#floating-chat?conv=7"},
      {"settings?next=https://x", "kestrelon-app://localhost/settings?next=https://x"},
      {"https://example.com/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"//example.com/x", nullptr},
      {"", nullptr},
      {"a b.html", nullptr},
      {"a\\b.html", nullptr},
  };
  for (const auto& c : cases) {
    auto url = app_page_url("kestrelon-app", c.page);
    if (c.url == nullptr) {
      EXPECT_FALSE(url) << c.page;
    } else {
      ASSERT_TRUE(url) << c.page;
      EXPECT_EQ(*url, c.url);
    }
  }
}

TEST(PageProtocol, DeliveryScriptSurvivesInvalidUtf8) {
  const std::string bad = "ok \xff\xfe";
  // The bytes FF and FE occur nowhere in valid UTF-8, and a plain Json dump throws on them. The
  // script must still be built, with the event name quoted and the raw bytes gone.
  const std::string script = delivery_script(platform::PageEvent{"chat:delta", Json{{"text", bad}}});
  EXPECT_NE(script.find("\"chat:delta\""), std::string::npos);
  EXPECT_EQ(script.find('\xff'), std::string::npos);
}

}  // namespace
