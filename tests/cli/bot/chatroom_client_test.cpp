// The chat-room client against the stand-in: URLs, encoded ids, bodies, the status
// handling the daemon reacts to, and the reading of message pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/utf8.h"
#include "cli/bot/chatroom_client.h"
#include "devservice/chatroom_routes.h"
#include "devservice/server.h"
#include "devservice/test_jwt.h"

namespace tool::testing {
namespace {

using devservice::Reply;
using devservice::Script;

// Calls the client in this process, with no binary involved, so the test can look at the exact
// request the server received. Only the chat-room routes are installed.
class ChatroomClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    // A failed ASSERT in SetUp keeps the test body from running, so tests can use `server` and
    // `host` without checking them.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    host = devservice::install_chatroom_routes(*server);
  }
  std::string base() const { return server->origin() + "/chatroom"; }
  // Answers the newest request, so it must be read straight after the call in question, and at
  // least one request must have been made.
  std::string last_target() const { return server->requests().back().target; }

  std::unique_ptr<devservice::Server> server;
  std::shared_ptr<devservice::ChatroomHost> host;
};

TEST_F(ChatroomClient, JoinReadPostRefreshLeave) {
  const auto room = host->create_room("alice");
  // The surplus slashes must be dropped: the target checked below has a single one before "rooms".
  const bot::Client client(base() + "///");
  // The user id has a blank and a slash on purpose. It travels as written in the JSON body, but as
  // owl%20bot%2F1 in a path.
  auto joined = client.join({.invite_token = room.invite_code, .room_id = room.room_id, .user_id = "owl bot/1",
                             .client_kind = "external_agent"});
  ASSERT_TRUE(joined) << joined.error().message;
  EXPECT_EQ(last_target(), "/chatroom/rooms/" + room.room_id + "/join");
  const auto body = nlohmann::json::parse(server->requests().back().body);
  // Compared as parsed JSON, so the order of keys does not matter. The client sends invite_token
  // under the name invite_code and adds the adapter_type itself.
  EXPECT_EQ(body, nlohmann::json::parse(R"({"adapter_type":"pull","client_kind":"external_agent","invite_code":")" +
                                        room.invite_code + R"(","user_id":"owl bot/1"})"));
  ASSERT_TRUE(joined->identity_token);

  host->add_message(room.room_id, "alice", "hello");
  auto messages = client.messages(room.room_id, joined->member_token, 0, 50);
  ASSERT_TRUE(messages) << messages.error().message;
  EXPECT_EQ(last_target(), "/chatroom/rooms/" + room.room_id + "/messages?limit=50&since=0");
  ASSERT_EQ(messages->size(), 2u);  // the join notice, then alice
  EXPECT_EQ(messages->back().message.value().content, "hello");

  auto posted = client.post_message(room.room_id, joined->member_token, "hi", 0);
  ASSERT_TRUE(posted);
  // A reply seq of 0 means "not a reply", and the key is then left out instead of being sent as 0.
  EXPECT_EQ(nlohmann::json::parse(server->requests().back().body), nlohmann::json::parse(R"({"content":"hi"})"));

  auto refreshed = client.refresh_token(room.room_id, joined->member_token);
  ASSERT_TRUE(refreshed);
  // Uses the old member token on purpose: refreshing must make it invalid, and the client must
  // report that as a rejected token.
  EXPECT_TRUE(client.messages(room.room_id, joined->member_token, 0, 0).error().token_rejected());
  // The identity token is enough to get a new member token, which is how a bot returns once its
  // old one is refused.
  auto reissued = client.reissue_token(room.room_id, "owl bot/1", *joined->identity_token);
  ASSERT_TRUE(reissued) << reissued.error().message;
  EXPECT_EQ(last_target(), "/chatroom/rooms/" + room.room_id + "/members/owl%20bot%2F1/reissue-token");

  auto me = client.me(room.room_id, reissued->token);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->mention_key, "@owl bot/1");
  ASSERT_TRUE(client.leave(room.room_id, "owl bot/1", reissued->token));
  EXPECT_EQ(last_target(), "/chatroom/rooms/" + room.room_id + "/members/owl%20bot%2F1");
}

TEST_F(ChatroomClient, StatusHandling) {
  const bot::Client client(base());
  const std::string room = "rm_x";
  server->script("POST", "/chatroom/rooms/rm_x/token/refresh", Script::always(Reply{.status = 429}));
  EXPECT_TRUE(client.refresh_token(room, "t").error().rate_limited());
  server->script("POST", "/chatroom/rooms/rm_x/members/u/reissue-token", Script::always(Reply{.status = 403}));
  // A 403 counts as a rejected token too, just like the 401 that a revoked one gets.
  EXPECT_TRUE(client.reissue_token(room, "u", "t").error().token_rejected());
  server->script("DELETE", "/chatroom/rooms/rm_x/members/u", Script::always(Reply{.status = 404}));
  // A 404 on leaving is success: the member is already gone, which is what the caller wanted.
  EXPECT_TRUE(client.leave(room, "u", "t"));
  server->script("POST", "/chatroom/rooms/rm_x/messages", Script::always(Reply{.status = 401, .body = "nope"}));
  EXPECT_EQ(client.post_message(room, "t", "x", 3).error().message, "POST /messages: 401: nope");
  // The counterpart of the 0 case: a real seq is sent along.
  EXPECT_EQ(nlohmann::json::parse(server->requests().back().body)["reply_to_seq"], 3);
  server->script("GET", "/chatroom/.well-known/agent-card.json", Script::always(Reply{.status = 404}));
  // Any answer that shows a live server will do, so a missing card (404) passes, while a 503 is
  // reported as an error.
  EXPECT_TRUE(client.ping());
  server->script("GET", "/chatroom/.well-known/agent-card.json", Script::always(Reply{.status = 503}));
  EXPECT_EQ(client.ping().error().message, "server returned 503");
  // Ids from the network cannot add a path level.
  (void)client.me("../../admin", "t");
  // The dots stay as they are, but with the slashes encoded the whole id remains one path segment.
  EXPECT_EQ(last_target(), "/chatroom/rooms/..%2F..%2Fadmin/me");
}

TEST_F(ChatroomClient, Invites) {
  EXPECT_EQ(bot::peek_invite("a.b").error(), "not a JWT (3 parts expected)");
  // This token is well formed, so it passes the three-part check and is refused for its kind.
  EXPECT_EQ(bot::peek_invite(devservice::mint_jwt({{"kind", "member"}, {"room_id", "r"}})).error(),
            "token kind=\"member\", expected invite");
  const auto room = host->create_room("alice");
  auto claims = bot::peek_invite(room.invite_code);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->room_id, room.room_id);
  EXPECT_EQ(claims->created_by, "alice");
  EXPECT_EQ(bot::resolve_short_invite(base() + "/", room.short_code).value(), room.invite_code);
  // A lone dot splits into two empty parts, so looking for any dot in the answer would not be
  // enough to recognise a token.
  server->script("GET", "/chatroom/i/i_dot", Script::always(Reply{.body = "."}));
  EXPECT_EQ(bot::resolve_short_invite(base(), "i_dot").error(), "response is not a JWT");
  EXPECT_TRUE(bot::resolve_short_invite(base(), "i_unknown").error().starts_with("server returned 404: "));
}

// A page of messages: strings the JSON reader would refuse are mended, and each message
// is decoded on its own, so one bad message never hides the others.
TEST(JsonStringRepair, MendsOnlyWhatTheReaderWouldRefuse) {
  // With two highs in a row only the first is replaced, because the second forms a pair with the
  // low one after it. The bytes ED A0 80 give three replacement characters, since ED cannot be
  // followed by A0 and each byte fails alone. E2 82 is the valid start of a longer character and
  // gives one.
  const struct {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid text stays", R"({"a":"x\"y\\u\ud83d\ude00 é\u0041","b":[1,true,null]})",
       R"({"a":"x\"y\\u\ud83d\ude00 é\u0041","b":[1,true,null]})"},
      {"lone high surrogate", R"(["\ud800"])", R"(["\ufffd"])"},
      {"high before a non-surrogate", R"(["\uD800\u0041"])", R"(["\ufffd\u0041"])"},
      {"lone low surrogate", R"(["a\udc00b"])", R"(["a\ufffdb"])"},
      {"two highs", R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {"invalid byte", "[\"a\xff" "b\"]", "[\"a\xEF\xBF\xBD" "b\"]"},
      {"surrogate written as UTF-8", "[\"\xED\xA0\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
      {"cut character", "[\"\xE2\x82\"]", "[\"\xEF\xBF\xBD\"]"},
      {"raw control character", "[\"a\x01\nb\"]", R"(["a\u0001\u000ab"])"},
      {"outside strings untouched", "[1,\xff]", "[1,\xff]"},
      {"broken escape left to the reader", R"(["\u12"])", R"(["\u12"])"},
  };
  for (const auto& test : cases) {
    // Bytes outside strings and malformed escapes come back unchanged, so the JSON reader still
    // reports them as errors.
    const std::string repaired = bot::repair_json_strings(test.in);
    EXPECT_EQ(repaired, test.out) << test.label;
  }
}

TEST(MessagePage, EachMessageIsDecodedOnItsOwn) {
  // Five entries: null content, a lone surrogate, no seq, a cut character and a sound one. Two
  // must fail, two must be mended, and the last must come through untouched.
  const std::string body = std::string(R"({"messages":[)") + R"({"seq":2,"content":null},)" +
                           R"({"seq":3,"sender_user_id":"u1","content":"lone \udfff"},)" + R"({"content":"no seq"},)" +
                           R"({"seq":5,"content":"bad )" + "\xC3" + R"("},)" + R"({"seq":6,"content":"fine"}]})";
  auto page = bot::read_message_page(body);
  ASSERT_TRUE(page) << page.error();
  // Failed entries keep their place in the page, so the count is 5 and not 3.
  ASSERT_EQ(page->size(), 5u);
  const auto& listed = *page;
  // The seq is read apart from the rest, so it is known even though this message could not be
  // decoded.
  EXPECT_EQ(listed[0].seq, 2);
  ASSERT_FALSE(listed[0].message);
  EXPECT_EQ(listed[0].message.error(), "invalid type: null, expected a string");
  ASSERT_TRUE(listed[1].message) << listed[1].message.error();
  EXPECT_EQ(listed[1].message->content, "lone \xEF\xBF\xBD");
  EXPECT_FALSE(listed[2].seq.has_value());
  EXPECT_EQ(listed[2].message.error(), "missing field `seq`");
  ASSERT_TRUE(listed[3].message);
  // C3 starts a two-byte character, but the closing quote follows it. The repair must replace that
  // one byte and leave the quote, or the string would run on into the next message.
  EXPECT_TRUE(base::utf8::is_valid(listed[3].message->content));
  EXPECT_EQ(listed[4].message->content, "fine");

  // Decoding entry by entry needs a readable list. If "messages" is not an array, or the body
  // breaks off, the whole page is an error.
  EXPECT_TRUE(bot::read_message_page(R"({"messages":{}})").error().starts_with("invalid type: map"));
  EXPECT_TRUE(bot::read_message_page(R"({"messages":[)").error().starts_with("EOF while parsing"));
}

}  // namespace
}  // namespace tool::testing
