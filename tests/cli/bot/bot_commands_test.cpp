// The bot commands run as the real binary against the stand-in: agents made, listed,
// edited and removed; rooms joined by long and short invites, posted to, listed and
// left; status, stop, logs, debug, doctor and id as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/bot/bot_stand_in.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own service, an
// empty scratch home and no agents.
class BotCommands : public ::testing::Test, public BotStandIn {
 protected:
  // Creates an agent and answers its id.
  std::string add(const std::string& prefix, const std::string& backend = "plain") {
    const ToolRun run = tool({"byoa", "add", "--prefix", prefix, "--backend", backend});
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that answers a string.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The id is derived from the prefix and the machine, so asking `id` for the same prefix gives
    // the agent just created without parsing the output of `add`.
    const ToolRun id = tool({"id", "--prefix", prefix});
    std::string text = id.out;
    while (text.ends_with('\n')) text.pop_back();
    return text;
  }

  fs::path state() const { return home.path() / "state"; }
};

TEST_F(BotCommands, IdPrintsOneLine) {
  const ToolRun random = tool({"id"});
  EXPECT_EQ(random.exit_code, 0);
  // regex_match has to cover the whole output, so a second line or a missing newline fails as well
  // as a badly shaped id.
  EXPECT_TRUE(std::regex_match(random.out, std::regex("[a-z]+_[a-z]+-[0-9a-f]{8}\n"))) << random.out;
  EXPECT_EQ(tool({"id", "--prefix", "Curious_Otter"}).out, tool({"id", "--prefix", "curious_otter"}).out);
  EXPECT_EQ(tool({"id", "--prefix", "short"}).err, "error: prefix \"short\" must be 8-20 chars (got 5)\n");
}

TEST_F(BotCommands, AddListEditRemove) {
  // A full id is given where a prefix is expected. Its suffix is not kept: the created agent
  // carries the one derived for this machine, as the check against `id` shows.
  const ToolRun auto_pick = tool({"byoa", "add", "curious_otter-3a9f1c20"});
  ASSERT_EQ(auto_pick.exit_code, 0) << auto_pick.err;
  EXPECT_NE(auto_pick.out.find("  · auto-selected backend: codex\n"), std::string::npos) << auto_pick.out;
  // 22 is 13 for "curious_otter", 1 for the hyphen and 8 for the hex digits, which cuts off the
  // trailing newline.
  const std::string id = tool({"id", "--prefix", "curious_otter"}).out.substr(0, 22);
  EXPECT_NE(auto_pick.out.find("  ✓ created agent \"" + id + "\" (backend=codex)"), std::string::npos);
  // The same prefix on the same machine gives the same id, so a second add meets the existing
  // folder instead of making another agent.
  EXPECT_EQ(tool({"byoa", "add", "curious_otter"}).err,
            "error: agent \"" + id + "\" already exists; pass --force to overwrite handler.yaml\n");
  EXPECT_EQ(tool({"byoa", "add", "curious_otter", "--prefix", "curious_owl"}).err,
            "error: conflicting prefix: positional \"curious_otter\" vs --prefix \"curious_owl\"\n");
  // Nothing may be left behind by a refused add: the exact listing below has no entry for
  // other_prefix.
  EXPECT_EQ(tool({"byoa", "add", "other_prefix", "--backend", "Codex"}).err,
            "error: backend must be codex|claude|openai|plain|custom|handler|kestrelon, got \"Codex\"\n");
  // Made by hand because `add` derives a suffix for the ids it creates. The listing must still
  // show such a folder, marked as legacy, so that it can be found and removed.
  fs::create_directories(state() / "old-style");
  write_file(state() / "old-style" / "handler.yaml", "backend: plain\n");
  EXPECT_EQ(tool({"byoa", "list"}).out, id + "  (backend=codex, always_reply=false)\nold-style  (backend=plain, "
                                             "always_reply=false)  [LEGACY — re-add to use]\n");

  // "YES" is accepted for a boolean and saved as `true`, while model stays a quoted string.
  const ToolRun patched = tool({"byoa", "edit", id, "--set", "always_reply=YES", "--set", "model=gpt-5"});
  ASSERT_EQ(patched.exit_code, 0) << patched.err;
  EXPECT_NE(patched.out.find("patched and saved (2 field(s))"), std::string::npos);
  // Kept as the snapshot that the refused edits below are compared with.
  const std::string yaml = read_file(state() / id / "handler.yaml");
  EXPECT_NE(yaml.find("always_reply: true"), std::string::npos);
  EXPECT_NE(yaml.find("model: \"gpt-5\""), std::string::npos);
  EXPECT_EQ(tool({"byoa", "edit", id, "--set", "nokey"}).err, "error: --set \"nokey\": expected key=value\n");
  EXPECT_EQ(tool({"byoa", "edit", id, "--set", "colour=red"}).err,
            "error: --set colour: unknown key (allowed: "
            "my_name|backend|model|always_reply|prompt|backend_cmd|handler_path)\n");
  // The rules are applied to the config as it stands after the patches. backend=custom alone
  // leaves no backend_cmd, so it fails, while giving both in one edit would pass.
  EXPECT_EQ(tool({"byoa", "edit", id, "--set", "backend=custom"}).err,
            "error: config invalid after patches: backend=custom requires backend_cmd\n");
  EXPECT_EQ(read_file(state() / id / "handler.yaml"), yaml) << "a refused patch writes nothing";

  // The legacy folder counts as an agent here, so leaving out --agent is ambiguous even though
  // only one id is valid.
  EXPECT_EQ(tool({"stop"}).err, "error: multiple agents exist ([" + id + " old-style]); pass --agent <name>\n");
  // Without --force the id has to be typed on standard input. Any other text, here "not-it",
  // aborts and leaves the folder in place.
  EXPECT_EQ(tool({"byoa", "remove", id}, "not-it\n").err, "error: aborted\n");
  EXPECT_TRUE(fs::exists(state() / id));
  // The name ".." would lead out of the state folder, so it has to be answered as an unknown agent
  // and never reach the deletion.
  EXPECT_EQ(tool({"byoa", "remove", ".."}).err, "error: agent \"..\" doesn't exist\n");
  EXPECT_EQ(tool({"byoa", "rm", id}, id + "\n").exit_code, 0);
  EXPECT_FALSE(fs::exists(state() / id));
  // Removal does not apply the id rule, otherwise a legacy agent could never be deleted.
  EXPECT_EQ(tool({"byoa", "rm", "old-style", "--force"}).exit_code, 0);
  EXPECT_EQ(tool({"byoa", "list"}).out, "(none) — create one with: kestrelon byoa add\n");
}

TEST_F(BotCommands, RoomsByLongAndShortInvite) {
  const std::string id = add("owl_bot_one");
  const auto long_room = host->create_room("alice");
  const auto short_room = host->create_room("bob");
  // No --agent is needed in this test, since the one agent just added is the only candidate.
  const ToolRun joined = tool({"room", "join", long_room.invite_code, "--user-id", "owl"});
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_NE(joined.out.find("→ joining room " + long_room.room_id + " (invited by alice) as agent=" + id +
                            " user_id=owl kind=external_agent"),
            std::string::npos)
      << joined.out;
  EXPECT_NE(joined.out.find("identity_token saved at " + (state() / id / "identity.json").native()),
            std::string::npos);
  const ToolRun by_code = tool({"room", "join", short_room.short_code});
  ASSERT_EQ(by_code.exit_code, 0) << by_code.err;
  EXPECT_TRUE(by_code.out.starts_with("→ resolving short code " + short_room.short_code + "\n")) << by_code.out;

  const ToolRun sent = tool({"room", "send", long_room.room_id, "hello", "there"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  // The join notice took seq 1, so the first post is 2. The two words are joined by one blank,
  // which gives 5 + 1 + 5 = 11 characters.
  EXPECT_EQ(sent.out, "  ✓ posted seq=2 to " + long_room.room_id + " (11 chars)\n");
  EXPECT_EQ(host->messages(long_room.room_id).back().content, "hello there");

  const std::string listing = tool({"room", "list"}).out;
  EXPECT_NE(listing.find("AGENT"), std::string::npos);
  // LAST_SEQ is still 0 because posting does not move the read position and no daemon has run. The
  // pattern takes both 23h and 24h, since the time left drops below 24 hours as soon as a moment
  // passes.
  EXPECT_TRUE(std::regex_search(listing, std::regex(long_room.room_id + "  +owl  +0  +2[34]h[0-9]{2}m"))) << listing;
  const std::string status = tool({"status"}).out;
  EXPECT_TRUE(std::regex_search(status, std::regex(id + "  +stopped  +rm_"))) << status;

  EXPECT_EQ(tool({"room", "send", "rm_nobody", "x", "y"}).err, "error: no local agent has joined room rm_nobody\n");
  // A room id becomes part of a file name, rooms/<id>.json, so one with path characters is refused
  // before any path is built from it.
  EXPECT_EQ(tool({"room", "leave", "../" + id}).err, "error: room id \"../" + id + "\" is not a valid room id\n");
  const ToolRun left = tool({"room", "leave", long_room.room_id});
  ASSERT_EQ(left.exit_code, 0) << left.err;
  EXPECT_EQ(left.out, "  ✓ left " + long_room.room_id + " (agent=" + id + ")\n");
  EXPECT_FALSE(fs::exists(state() / id / "rooms" / (long_room.room_id + ".json")));
}

TEST_F(BotCommands, BadInvitesAreRefusedBeforeAnythingIsStored) {
  add("owl_bot_two");
  // Text with a dot is decoded as a long invite, while "i_fake" below is looked up as a short
  // code. The differing errors show which way each one went.
  EXPECT_EQ(tool({"room", "join", "a.b"}).err, "error: invite decode: not a JWT (3 parts expected)\n");
  // The service answers the code with text that is not a token, so the client must check the shape
  // before it goes on to join.
  server->script("GET", "/chatroom/i/i_fake", devservice::Script::always(devservice::Reply{.body = "nope"}));
  EXPECT_EQ(tool({"room", "join", "i_fake"}).err, "error: resolve short code: response is not a JWT\n");
  const auto room = host->create_room("alice");
  // The extra character spoils only the signature at the end of the token. The claims still decode
  // locally, so this invite gets as far as the service, which answers 403.
  const ToolRun forged = tool({"room", "join", room.invite_code + "x"});
  EXPECT_EQ(forged.exit_code, 1);
  EXPECT_TRUE(forged.err.starts_with("error: join failed: 403: ")) << forged.err;
  // Only the heading is printed, so none of the three failed joins left a membership behind.
  EXPECT_EQ(tool({"room", "list"}).out, "AGENT  ROOM  USER_ID  LAST_SEQ  EXP  SERVER\n");
}

TEST_F(BotCommands, DebugShowsEveryStep) {
  const std::string id = add("owl_bot_dbg");
  // always_reply is off unless asked for, so a message without a mention stops before the backend.
  // That is a normal outcome and exits with 0.
  const ToolRun skipped = tool({"debug", "hello"});
  ASSERT_EQ(skipped.exit_code, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("reply?   false  (no mention (@" + id + ") and always_reply=false)\n"
                             "stopped before backend invocation.\n"),
            std::string::npos)
      << skipped.out;
  // The mention alone turns the decision round; the agent's settings are the same as in the run
  // above.
  const ToolRun taken = tool({"debug", "hi", "@" + id});
  ASSERT_EQ(taken.exit_code, 0) << taken.err;
  EXPECT_TRUE(taken.out.starts_with("── input ─")) << taken.out;
  EXPECT_NE(taken.out.find("── result "), std::string::npos);
  EXPECT_NE(taken.out.find("final text ("), std::string::npos) << taken.out;
  ASSERT_EQ(tool({"byoa", "edit", id, "--set", "backend=codex"}).exit_code, 0);
  const ToolRun failed = tool({"debug", "@" + id, "dev:fail"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("ERROR: codex ["), std::string::npos) << failed.err;
}

TEST_F(BotCommands, DoctorReportsEachCheck) {
  // With no agent there is no configuration to take a server from, so it is given here. One check
  // fails and the other still reports, so a failure does not end the run.
  const ToolRun none = tool({"doctor", "--server", server->origin() + "/chatroom"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find(" ✗  agents configured — run: kestrelon byoa add\n"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find(" ✓  kr-chatroom reachable at " + server->origin() + "/chatroom\n"), std::string::npos);
  EXPECT_EQ(none.err, "error: 1 check(s) failed\n");

  const std::string id = add("owl_bot_doc", "openai");
  // A plain number that the test expects no running process to have, which makes the pidfile
  // stale.
  write_file(state() / id / "agent.pid", "999999\n");
  const ToolRun some = tool({"doctor"});
  EXPECT_NE(some.out.find(" ✓  [" + id + "] handler.yaml valid\n"), std::string::npos) << some.out;
  EXPECT_NE(some.out.find(" ✓  [" + id + "] PATH has curl (for backend=openai)\n"), std::string::npos) << some.out;
  EXPECT_NE(some.out.find(" ✗  [" + id + "] daemon pid alive — stale pidfile (pid=999999 not running); remove with: "
                          "kestrelon stop --agent " + id),
            std::string::npos)
      << some.out;
  // `status` only reports the stale file. It must leave it there, because the `stop` below is the
  // command that removes it.
  EXPECT_NE(tool({"status"}).out.find("stale pid=999999"), std::string::npos);
  EXPECT_EQ(tool({"stop"}).out, "  · pid=999999 not running; removing stale pidfile\n");
  // A pidfile without a number is treated like a missing one, so `stop` has no process to signal.
  write_file(state() / id / "agent.pid", "abc\n");
  EXPECT_EQ(tool({"stop"}).out, "  · no pidfile for " + id + "; nothing running\n");
  EXPECT_EQ(tool({"logs"}).err, "error: no log yet at " + (state() / id / "agent.log").native() + "\n");
  write_file(state() / id / "agent.log", "one\ntwo\nthree\n");
  EXPECT_EQ(tool({"logs", "-n", "2"}).out, "two\nthree\n");
}

TEST_F(BotCommands, AskThroughALocalAgent) {
  const std::string id = add("owl_bot_ask", "codex");
  // The question comes from standard input when no words are given. It starts with a hyphen on
  // purpose: it has to reach the vendor program as text and not be read as options.
  EXPECT_EQ(tool({"ask", "--agent", id, "--model", "m1"}, "-rf /\n").out, "codex(m1): -rf /\n");
  // The notice goes to standard error, so standard output holds only the answer. That answer names
  // the default model, which shows that --model m1 above held for one call and was not saved.
  const ToolRun fallback = tool({"ask", "--stream", "hello"});
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_EQ(fallback.err,
            "(--stream/--raw-sse require a logged-in cli-bridge identity; falling back to BYOA buffered mode)\n");
  EXPECT_NE(fallback.out.find("codex(default): "), std::string::npos);
  EXPECT_EQ(tool({"ask", "--agent", "ghost", "x"}).err,
            "error: agent \"ghost\" not found; create it with: kestrelon byoa add --prefix ghost\n");
}

}  // namespace
}  // namespace tool::testing
