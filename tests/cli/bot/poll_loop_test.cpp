// Room files and one daemon visit of a room against the stand-in: refresh, reissue,
// read position, replies; and the back-off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "base/time.h"
#include "cli/bot/chatroom_client.h"
#include "cli/bot/poll_loop.h"
#include "cli/bot/room_state.h"
#include "cli/config/paths.h"
#include "cli/scratch.h"
#include "devservice/chatroom_routes.h"
#include "devservice/server.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devservice::Reply;
using devservice::Script;

// The agent id selects the folder of rooms and identity on disk. It is not the name the bot uses
// in a room, which is "owl_bot" in these tests.
constexpr const char* kAgent = "owl_bot12-0a1b2c3d";

class RoomFiles : public ::testing::Test {
 protected:
  ScratchDir home;
  // Built from `home`, so it must stay declared after it. The state folder lies one level inside
  // the scratch home, which leaves room to notice a file written outside it.
  ScopedEnv env{{"KRCHATROOM_HOME", (home.path() / "state").native()}};
};

TEST_F(RoomFiles, ListingPassesOverForeignEntries) {
  // Saved in reverse order, so that finding rm_a first below shows the listing is sorted and not
  // in order of creation.
  ASSERT_TRUE(bot::save_room(kAgent, {.server = "s", .room_id = "rm_b"}));
  ASSERT_TRUE(bot::save_room(kAgent, {.server = "s", .room_id = "rm_a"}));
  const fs::path rooms = config::rooms_dir(kAgent);
  // Four things that are not rooms: another suffix, a folder with the right suffix, a suffix with
  // no id before it, and a file that does not parse. Each is passed over without failing the
  // listing, so one damaged file cannot hide the other rooms.
  write_file(rooms / "x.json.tmp", "{}");
  fs::create_directories(rooms / "y.json");
  write_file(rooms / ".json", "{}");
  write_file(rooms / "rm_bad.json", "{not json");
  auto listed = bot::list_rooms(kAgent);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].room_id, "rm_a");
  struct stat info {};
  ASSERT_EQ(::stat(config::room_file(kAgent, "rm_a").c_str(), &info), 0);
  // Owner read and write alone, because a room file holds the member token.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // An agent with no folder yet has an empty list, not an error.
  EXPECT_TRUE(bot::list_rooms("nobody").value().empty());
}

TEST_F(RoomFiles, RoomIdsNeverLeaveTheRoomsFolder) {
  // The id becomes part of a file name, so separators, a leading dot and control characters are
  // refused, by loading and deleting as well as by saving.
  for (const char* id : {"../../escape", "a/b", "", ".hidden", "rm\nx"}) {
    EXPECT_FALSE(bot::save_room(kAgent, {.room_id = id})) << id;
    EXPECT_FALSE(bot::load_room(kAgent, id)) << id;
    EXPECT_FALSE(bot::delete_room(kAgent, id)) << id;
  }
  EXPECT_FALSE(fs::exists(home.path() / "escape.json"));
}

TEST_F(RoomFiles, IdentityIsReplacedOnlyByABetterOne) {
  ASSERT_TRUE(bot::save_chatroom_identity_if_better(kAgent, {.token = "first", .expires_at = 200}));
  // Turning down a worse identity is still success for the caller. Expiry 100 loses to 200, an
  // equal 200 keeps the one already stored, and only 300 replaces it.
  ASSERT_TRUE(bot::save_chatroom_identity_if_better(kAgent, {.token = "shorter", .expires_at = 100}));
  ASSERT_TRUE(bot::save_chatroom_identity_if_better(kAgent, {.token = "equal", .expires_at = 200}));
  EXPECT_EQ(bot::load_chatroom_identity(kAgent)->token, "first");
  ASSERT_TRUE(bot::save_chatroom_identity_if_better(kAgent, {.token = "longer", .expires_at = 300}));
  EXPECT_EQ(bot::load_chatroom_identity(kAgent)->token, "longer");
}

TEST(Backoff, DoublesToTheCeilingWithJitter) {
  // The centre is 5 s doubled n - 1 times: the sixth is 160 s, and the seventh would be 320 s but
  // stops at the ceiling of 300 s.
  const std::chrono::nanoseconds expected[] = {5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(bot::backoff_centre(5s, n, 300s), expected[n - 1]) << n;
    for (int draw = 0; draw < 50; ++draw) {
      // The draw is random, hence 50 tries. The allowed band is a fifth either side of the centre,
      // 4 s to 6 s for n = 1, and at the ceiling it reaches up to 360 s.
      const auto delay = bot::backoff_delay(5s, n, 300s);
      EXPECT_GE(delay, expected[n - 1] * 8 / 10) << n;
      EXPECT_LE(delay, expected[n - 1] * 12 / 10) << n;
    }
  }
  // Doubling 999 times would run far past a 64-bit count of nanoseconds, so the ceiling has to
  // take effect before that.
  EXPECT_EQ(bot::backoff_centre(5s, 1000, 300s), 300s) << "no overflow";
  // Jitter alone would give at most 120 ms here, so a lower limit of 500 ms must apply after it.
  EXPECT_GE(bot::backoff_delay(100ms, 1, 300s), 500ms);
}

TEST(SkipSnippet, SixtyBytesNewlinesAsSpaces) {
  std::string content = "line one\n" + std::string(91, 'x');
  // The first 60 bytes are kept: 9 for "line one" and its newline, then 51 of the 91 "x". The
  // ellipsis and the quotes come on top of the 60.
  EXPECT_EQ(bot::content_snippet(content), "\"line one " + std::string(51, 'x') + "…\"");
}

class RoomVisit : public RoomFiles {
 protected:
  // Builds the state a real join would leave: a running server, a room owned by alice, the bot as
  // a member and its room file on disk. Joining also posts a notice that takes seq 1, so the first
  // message a test adds has seq 2.
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started);
    server = std::move(*started);
    host = devservice::install_chatroom_routes(*server);
    created = host->create_room("alice");
    const bot::Client client(base());
    auto joined = client.join({.invite_token = created.invite_code, .room_id = created.room_id, .user_id = "owl_bot"});
    ASSERT_TRUE(joined);
    // Held in memory and not saved, so that a test can first see what happens with no identity on
    // disk.
    identity_token = *joined->identity_token;
    room = bot::RoomState{.server = base(),
                          .room_id = created.room_id,
                          .user_id = "owl_bot",
                          .member_token = joined->member_token,
                          .expires_at = joined->expires_at};
    ASSERT_TRUE(bot::save_room(kAgent, room));
    out = std::tmpfile();
    err = std::tmpfile();
    settings.out = out;
    settings.err = err;
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
  }
  std::string base() const { return server->origin() + "/chatroom"; }
  // Returns everything written since the start of the test, not just what is new. Reading to end
  // of file leaves the stream ready for further writes at its end.
  std::string text_of(std::FILE* file) const {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
    return text;
  }
  std::expected<void, std::string> visit(bot::Config config = {.my_name = "owl_bot", .backend = "plain"},
                                         std::stop_token stop = {}) {
    session.agent_id = kAgent;
    session.config = std::move(config);
    session.config.prompt = "{content}";
    // The room is read from disk again for each visit while `session` lives on between them, so a
    // second visit sees what the first one saved, as a running daemon would. A prompt set by the
    // caller is replaced above.
    return bot::tick_room(stop, session, *bot::load_room(kAgent, created.room_id), settings);
  }
  // The seqs the bot has replied to, in posting order. A message answered twice would appear
  // twice.
  std::vector<std::int64_t> answered() const {
    std::vector<std::int64_t> seqs;
    for (const auto& message : host->messages(created.room_id)) {
      if (message.sender_user_id == "owl_bot" && message.reply_to_seq) seqs.push_back(*message.reply_to_seq);
    }
    return seqs;
  }
  int refreshes() const {
    // Counts over all requests the server has seen since SetUp, including refused ones.
    return static_cast<int>(std::ranges::count_if(server->requests(),
                                                  [](const auto& r) { return r.target.ends_with("/token/refresh"); }));
  }

  std::unique_ptr<devservice::Server> server;
  std::shared_ptr<devservice::ChatroomHost> host;
  devservice::CreatedRoom created;
  std::string identity_token;
  bot::RoomState room;
  bot::PollSession session;
  bot::PollSettings settings;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

TEST_F(RoomVisit, AnswersMentionsAndRecordsHowFarItRead) {
  host->add_message(created.room_id, "alice", "@owl_bot ping");
  host->add_message(created.room_id, "alice", "not for the bot");
  ASSERT_TRUE(visit()) << text_of(err);
  const auto messages = host->messages(created.room_id);
  // Seq 1 is the join notice, 2 and 3 are alice's messages and 4 is the bot's answer.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3].sender_user_id, "owl_bot");
  EXPECT_EQ(messages[3].content, "(plain) 13 chars from backend");
  EXPECT_EQ(messages[3].reply_to_seq, 2);
  // The position stops at 3, the last message fetched; the bot's own post at 4 is left for the
  // next visit, which passes over it as its own.
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->last_seq, 3);
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->mention_key, "@owl_bot");
  const std::string printed = text_of(out);
  // 29 is the length of the posted reply "(plain) 13 chars from backend", while the 13 in it
  // counts "@owl_bot ping".
  EXPECT_NE(printed.find("seq=2 → posted seq=4 (29 chars)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("seq=3 alice(web) → skip (no mention (@owl_bot) and always_reply=false): \"not for the bot\""),
            std::string::npos)
      << printed;
  ASSERT_TRUE(visit());
  EXPECT_EQ(host->messages(created.room_id).size(), 4u) << "nothing is answered twice, its own post is skipped";
}

TEST_F(RoomVisit, OnlyNewerMessagesAreHandledEvenWhenTheBackendFails) {
  auto saved = *bot::load_room(kAgent, created.room_id);
  // The four messages added below get seqs 2 to 5, so just the last one is newer than this
  // position.
  saved.last_seq = 4;
  ASSERT_TRUE(bot::save_room(kAgent, saved));
  for (int i = 0; i < 4; ++i) host->add_message(created.room_id, "alice", "@owl_bot m");
  bot::Config failing{.my_name = "owl_bot", .backend = "custom", .backend_cmd = "exit 1"};
  ASSERT_TRUE(visit(failing));
  // The position moves past a message whose backend failed. Otherwise a message that fails each
  // time would be tried again on every visit and hold up the room.
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->last_seq, 5);
  const std::string errors = text_of(err);
  EXPECT_NE(errors.find("seq=5 alice(web) → backend error: bash"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("seq=4"), std::string::npos) << errors;
}

TEST_F(RoomVisit, TokenNearItsEndIsRefreshedAndA429LeavesIt) {
  auto saved = *bot::load_room(kAgent, created.room_id);
  // Only the expiry in the file changes; the server still accepts the token itself. Four hours
  // ahead is already near enough to its end for a refresh.
  saved.expires_at = base::time::now_s() + 4 * 3600;
  ASSERT_TRUE(bot::save_room(kAgent, saved));
  ASSERT_TRUE(visit());
  EXPECT_EQ(refreshes(), 1);
  EXPECT_NE(bot::load_room(kAgent, created.room_id)->member_token, saved.member_token);
  EXPECT_NE(text_of(out).find("token refreshed; exp="), std::string::npos);

  auto near = *bot::load_room(kAgent, created.room_id);
  near.expires_at = base::time::now_s() + 60;
  ASSERT_TRUE(bot::save_room(kAgent, near));
  server->script("POST", "/chatroom/rooms/" + created.room_id + "/token/refresh", Script::always(Reply{.status = 429}));
  // The visit goes on with the old token when the refresh is turned away with 429, since that
  // token is still valid. The next visit can try again.
  ASSERT_TRUE(visit());
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->member_token, near.member_token);
  EXPECT_EQ(text_of(err), "");
}

TEST_F(RoomVisit, RefusedTokenIsReissuedWithTheIdentity) {
  host->revoke_member_tokens(created.room_id);
  auto without = visit();
  // With the token refused and no identity saved, the visit has to fail, and the message tells the
  // user how to get back in.
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().starts_with("token rejected and reissue failed: no platform identity on disk ("))
      << without.error();
  EXPECT_TRUE(without.error().ends_with("); run room join again")) << without.error();

  // The identity proves who the bot is without a working member token, so the same visit that was
  // refused above can now obtain a new one.
  ASSERT_TRUE(bot::save_chatroom_identity(kAgent, {.server = base(), .user_id = "owl_bot", .token = identity_token}));
  ASSERT_TRUE(visit()) << text_of(err);
  EXPECT_NE(text_of(out).find("recovered via identity_token reissue"), std::string::npos);
  host->add_message(created.room_id, "alice", "@owl_bot back?");
  // A further visit shows that the recovered membership can post, not merely read.
  ASSERT_TRUE(visit());
  EXPECT_EQ(host->messages(created.room_id).back().sender_user_id, "owl_bot");
}

TEST_F(RoomVisit, AMessageThatCannotBeDecodedIsSkippedAndTheRoomMovesOn) {
  const std::string page = std::string(R"({"messages":[)") +
                           R"({"seq":2,"sender_user_id":"alice","via":"web","content":null},)" +
                           R"({"seq":3,"sender_user_id":"alice","via":"web","content":"@owl_bot \ud800 lone"},)" +
                           R"({"seq":4,"sender_user_id":"alice","via":"web","content":"@owl_bot )" + "\xff" +
                           R"( byte"},)" + R"({"seq":5,"sender_user_id":"alice","via":"web","content":"@owl_bot ok"}]})";
  server->script("GET", "/chatroom/rooms/" + created.room_id + "/messages", Script::always(Reply{.body = page}));
  ASSERT_TRUE(visit()) << text_of(err);
  // Damaged text is still answered; just the message whose content is no string is dropped.
  EXPECT_EQ(answered(), (std::vector<std::int64_t>{3, 4, 5}));
  // The position passes the dropped message too, or every visit would stumble over it again.
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->last_seq, 5);
  EXPECT_NE(text_of(err).find("seq=2 → cannot be decoded, skipped: invalid type: null, expected a string"),
            std::string::npos)
      << text_of(err);
}

TEST_F(RoomVisit, AStopMidVisitLeavesWhatWasNotHandledForTheNextStart) {
  ScratchDir dir;
  const fs::path started = dir.path() / "started";
  for (int i = 0; i < 3; ++i) host->add_message(created.room_id, "alice", "@owl_bot m");
  const bot::Config slow{
      .my_name = "owl_bot", .backend = "custom", .backend_cmd = "touch " + started.native() + "; exec sleep 1000"};
  std::stop_source stop;
  std::jthread stopper([&] {
    // Waits up to 30 seconds (3000 times 10 ms) for that file, so that the stop falls during the
    // backend and not before the visit has reached it.
    for (int i = 0; i < 3000 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  // Being stopped is a normal end of a visit, not an error.
  ASSERT_TRUE(visit(slow, stop.get_token())) << text_of(err);
  stopper.join();
  EXPECT_EQ(bot::load_room(kAgent, created.room_id)->last_seq, 1) << "only the join notice was handled";
  ASSERT_TRUE(visit()) << text_of(err);
  // The interrupted message 2 is handled again from the start, and each of the three gets exactly
  // one answer.
  EXPECT_EQ(answered(), (std::vector<std::int64_t>{2, 3, 4}));
}

TEST_F(RoomVisit, ARoomLeftOrJoinedAgainDuringTheBackendStaysSo) {
  const std::string file = config::room_file(kAgent, created.room_id).native();
  const struct {
    const char* label;
    std::string meanwhile;  // what another command does to the room file during the backend
    std::optional<std::int64_t> joined_at;  // the file's afterwards; none: no file
  } cases[] = {
      {"left", "rm -f " + file, std::nullopt},
      {"joined again", "printf '{\"room_id\":\"" + created.room_id + "\",\"joined_at\":99}' > " + file, 99},
  };
  for (const auto& test : cases) {
    // Written anew for each case, because the backend of the one before removed the file.
    ASSERT_TRUE(bot::save_room(kAgent, room));
    host->add_message(created.room_id, "alice", "@owl_bot are you there");
    const bot::Config backend{.my_name = "owl_bot", .backend = "custom", .backend_cmd = test.meanwhile + "; echo yes"};
    ASSERT_TRUE(visit(backend)) << test.label << text_of(err);
    auto after = bot::load_room(kAgent, created.room_id);
    // The visit loaded the room before the backend ran, so its copy is out of date afterwards.
    // Saving it blindly would bring back a room the user has left.
    EXPECT_EQ(after.has_value(), test.joined_at.has_value()) << test.label;
    if (after && test.joined_at) {
      EXPECT_EQ(after->joined_at, *test.joined_at) << test.label;
      // A position carried over from the old membership would make the bot skip messages of the
      // new one.
      EXPECT_EQ(after->last_seq, 0) << test.label << ": the new membership reads from its start";
    }
  }
}

}  // namespace
}  // namespace tool::testing
