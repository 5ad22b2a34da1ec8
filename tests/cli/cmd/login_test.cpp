// The real binary's login against the local stand-in: the three ways, what each sends,
// what it stores, and that a failure stores nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/identity/bundle_fixture.h"
#include "cli/scratch.h"
#include "cli/tool_run.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using devservice::Reply;
using devservice::Script;

// Runs the real login command against a server started by the test, then checks the output, the
// saved identity file and the requests the server recorded. The fixture starts the server with
// working replies, and a test scripts single routes anew where it needs another answer. Bundle
// logins must send no request, while token and device logins must use their own routes. The
// failure tests write this older identity first and require the same bytes afterwards, which shows
// that a failed login neither replaces nor removes it.
const std::string kPreviousIdentity = R"({"d":"https://old.example","c":"old","k":"kr_old"})";

// The body is passed on unchecked, so a test can send "<html>" labelled as JSON.
Reply json(int status, std::string body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// GoogleTest builds a new fixture object for each test, so server, home folder and recorded
// requests are not shared between tests. Loops inside one test do share them.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    // A fatal check can't stand in a constructor, so the server is started here; a failed start
    // ends the test before the pointer is used.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // Installed before the test body runs, so that a script call there can put its own reply on a
    // route.
    devservice::install_working_service(*server);
    domain = server->origin() + "/chatroom";
  }

  // Without a stdin_text nothing is piped to the command, which is a different case from piping an
  // empty or blank text.
  ToolRun login(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
    args.insert(args.begin(), "login");
    return run_tool(args, stdin_text, home.path());
  }

  fs::path identity() const { return home.path() / "state" / "identity.json"; }

  void keep_previous_identity() {
    // No run has created the state folder yet, so it must exist before the file can be written.
    fs::create_directories(identity().parent_path());
    write_file(identity(), kPreviousIdentity);
  }

  // Gives the targets in the order the server recorded them, so a test can compare the whole
  // sequence of calls.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server->requests()) out.push_back(request.target);
    return out;
  }

  nlohmann::json stored() const { return nlohmann::json::parse(read_file(identity())); }

  // Expiry times are shown in local time. Fixing the zone to UTC makes the expected texts the same
  // on every machine.
  ScopedEnv zone{{"TZ", "UTC"}};
  ScratchDir home;
  std::unique_ptr<devservice::Server> server;
  std::string domain;
};

TEST_F(Login, BundleFromWordStdinOrDashIsSavedOwnerOnly) {
  const std::string text = bundle_text(bundle_json(R"(,"l":"laptop","x":["shell"])"));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> stdin_text;
  };
  // The same bundle is given in three ways and must give the same output and file. The piped text
  // has blank space around it, which must be trimmed.
  for (const Case& test : {Case{"word", {text}, std::nullopt}, Case{"stdin", {}, "\n  " + text + "\n"},
                           Case{"dash", {"-"}, text}}) {
    // Removes the file of the round before, so each round has to write its own. On the first round
    // there is nothing to remove, and that is no error.
    fs::remove(identity());
    const ToolRun run = login(test.args, test.stdin_text);
    ASSERT_EQ(run.exit_code, 0) << test.label << ": " << run.err;
    // The key is shown shortened to its first 12 and last 4 characters, while the file checked
    // below holds it in full.
    EXPECT_EQ(run.out, "  ✓ logged in (saved to " + identity().native() +
                           ")\n"
                           "    scope:   me\n"
                           "    key:     k-0123456789…WXYZ\n"
                           "    label:   laptop\n"
                           "\n"
                           "  Try it:  kestrelon \"hello, who am i?\"\n")
        << test.label;
    // Comparing the raw text also fixes the order of the fields and the two-space indent, which a
    // comparison of parsed JSON would miss.
    EXPECT_EQ(read_file(identity()),
              "{\n  \"d\": \"https://gw.example\",\n  \"c\": \"ctr1\",\n"
              "  \"k\": \"k-0123456789abcdefghijklmnopWXYZ\",\n"
              "  \"s\": \"me\",\n  \"l\": \"laptop\",\n  \"x\": [\n    \"shell\"\n  ]\n}\n")
        << test.label;
    struct stat info {};
    ASSERT_EQ(::stat(identity().c_str(), &info), 0);
    // The mask drops the file type bits. The file holds the full key, so group and others must
    // have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << test.label;
  }
  EXPECT_TRUE(server->requests().empty()) << "a bundle login asks nobody";
}

TEST_F(Login, ExpiryIsShownInLocalTimeWithTheTimeLeft) {
  // 4102444800 seconds is the start of 2100 in UTC. The days left depend on the day of the run, so
  // just the text around that number is checked.
  const ToolRun run = login({bundle_text(bundle_json(R"(,"exp":4102444800)"))});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\n    expires: 2100-01-01T00:00:00Z ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("d)\n"), std::string::npos) << run.out;
}

// The expected error is compared as a prefix, because some messages go on with details that the
// table doesn't fix.
struct LoginFailureCase {
  const char* label;
  std::vector<std::string> args;
  std::optional<std::string> stdin_text;
  std::string error_start;  // "{domain}" stands for the stand-in's sign-in domain
};

void PrintTo(const LoginFailureCase& test, std::ostream* out) { *out << test.label; }

// Login already derives from Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class LoginFailures : public Login, public ::testing::WithParamInterface<LoginFailureCase> {};

TEST_P(LoginFailures, FailWithOneLineAndKeepThePreviousIdentity) {
  const LoginFailureCase& test = GetParam();
  keep_previous_identity();
  std::vector<std::string> args;
  for (std::string arg : test.args) {
    // The table is built before any server runs, so it can't hold the real address. The 8 is the
    // length of "{domain}".
    if (const auto at = arg.find("{domain}"); at != std::string::npos) arg.replace(at, 8, domain);
    args.push_back(arg);
  }
  const ToolRun run = login(args, test.stdin_text);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.substr(0, test.error_start.size()), test.error_start) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  // The byte comparison catches a rewritten file as well as a missing one.
  EXPECT_EQ(read_file(identity()), kPreviousIdentity);
}

// The bundle rows fail at successive checks: prefix, base64, JSON, required field, gateway address
// and expiry. An expiry of 1000000000 is 2001-09-09T01:46:40Z. A dash asks for standard input
// outright, so with nothing piped it reports empty input rather than a missing bundle.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginFailures,
    ::testing::Values(
        LoginFailureCase{"no_word_at_a_terminal", {}, std::nullopt,
                    "error: no bundle given; pass it as an argument or pipe via stdin\n"},
        LoginFailureCase{"blank_stdin", {}, " \n\t\n", "error: stdin was empty\n"},
        LoginFailureCase{"dash_with_nothing_piped", {"-"}, std::nullopt, "error: stdin was empty\n"},
        LoginFailureCase{"not_a_bundle", {"hello"}, std::nullopt,
                    "error: invalid bundle: not a kestrelon bundle (expected prefix \"kestrelon_\")\n"},
        LoginFailureCase{"bad_base64", {"kestrelon_e30="}, std::nullopt, "error: invalid bundle: base64 decode: "},
        LoginFailureCase{"bad_json", {bundle_text("{\"d\":")}, std::nullopt, "error: invalid bundle: json decode: "},
        LoginFailureCase{"missing_key", {bundle_text(R"({"d":"https://gw.example","c":"c"})")}, std::nullopt,
                    "error: invalid bundle: bundle missing bearer (k)\n"},
        LoginFailureCase{"plain_http_gateway", {bundle_text(R"({"d":"http://gw.example","c":"c","k":"k"})")},
                    std::nullopt, "error: invalid bundle: bundle domain \"http://gw.example\" refused: "},
        LoginFailureCase{"expired", {bundle_text(bundle_json(R"(,"exp":1000000000)"))}, std::nullopt,
                    "error: bundle already expired at 2001-09-09T01:46:40Z; ask your agent for a fresh one\n"},
        LoginFailureCase{"jwt_from_empty_stdin", {"--jwt", "-", "--domain", "{domain}"}, "\n", "error: stdin was empty\n"},
        LoginFailureCase{"plain_http_sign_in_domain", {"--jwt", "tok", "--domain", "http://rooms.example"}, std::nullopt,
                    "error: sign-in domain \"http://rooms.example\" refused: "}),
    [](const ::testing::TestParamInfo<LoginFailureCase>& case_info) { return std::string(case_info.param.label); });

TEST_F(Login, TokenFromStdinIsExchangedWithTheRequestedCapabilities) {
  struct Case {
    std::vector<std::string> flags;
    std::string caps_body;
  };
  // The caps list is sent even when it is empty. The flags are typed files first but the body has
  // shell first, so its order doesn't follow the command line.
  for (const Case& test : {Case{{}, R"({"caps":[]})"},
                           Case{{"--enable-files", "--enable-shell"}, R"({"caps":["shell","files"]})"}}) {
    // The blanks and the trailing slash must be removed, or the request target checked below would
    // not match.
    std::vector<std::string> args{"--jwt", "-", "--domain", " " + domain + "/ "};
    args.insert(args.end(), test.flags.begin(), test.flags.end());
    const ToolRun run = login(args, "  sso.token.value \n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("  ✓ logged in (saved to " + identity().native() + ")\n")) << run.out;

    // The server keeps the requests of both rounds, so the last one belongs to this run.
    const auto request = server->requests().back();
    EXPECT_EQ(request.target, "/chatroom/cli-keys/from-jwt");
    EXPECT_EQ(request.body, test.caps_body);
    EXPECT_NE(std::ranges::find(request.headers, std::pair<std::string, std::string>{"Authorization",
                                                                                       "Bearer sso.token.value"}),
              request.headers.end());
    // The saved address is the gateway from the bundle the server returned, not the sign-in domain
    // given on the command line.
    EXPECT_EQ(stored()["d"], server->origin() + "/gateway");
    // An identity without "x" counts as an empty list, which matches the round that asks for no
    // capabilities.
    EXPECT_EQ(stored().value("x", nlohmann::json::array()), nlohmann::json::parse(test.caps_body)["caps"]);
  }
}

TEST_F(Login, TokenExchangeFailuresStoreNothing) {
  struct Case {
    const char* label;
    Reply reply;
    std::string error_start;
  };
  // The first two rows are refusals by status: a JSON body gives its code and message, and any
  // other body is shown as it came. The last two are successful replies whose bundle is unusable,
  // so a 201 alone must not lead to a save.
  const Case cases[] = {
      {"refused", json(400, R"({"error":"bad_token","message":"expired"})"),
       "error: login failed (400 bad_token): expired\n"},
      {"html", Reply{.status = 502, .body = "<html>\n<p>bad gateway</p>\n</html>\n"},
       "error: login failed (502): <html>\n<p>bad gateway</p>\n</html>\n"},
      {"invalid_bundle", json(201, R"({"bundle":"kestrelon_e30"})"),
       "error: server returned an invalid bundle: bundle missing domain\n"},
      {"expired_bundle", json(201, nlohmann::json({{"bundle", bundle_text(bundle_json(R"(,"exp":1000)"))}}).dump()),
       "error: server returned an already-expired bundle; try again\n"},
  };
  keep_previous_identity();
  for (const Case& test : cases) {
    // Replaces the reply of the round before, and Script::always repeats it for each request of
    // this round.
    server->script("POST", "/chatroom/cli-keys/from-jwt", Script::always(test.reply));
    const ToolRun run = login({"--jwt", "tok", "--domain", domain});
    EXPECT_EQ(run.exit_code, 1) << test.label;
    // Despite the field's name, the whole of standard error must match here, not just its start.
    EXPECT_EQ(run.err, test.error_start) << test.label;
    EXPECT_EQ(read_file(identity()), kPreviousIdentity) << test.label;
  }
}

TEST_F(Login, DeviceCodeWinsOverATokenAndIsApprovedByTheWorkingService) {
  const ToolRun run = login({"--jwt", "tok", "--sso", "--enable-shell", "--domain", domain});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // Two polls are written out, so this list must change if the working service approves after
  // another number of polls. With both --sso and --jwt given, the token route must not appear.
  const std::vector<std::string> expected_targets{"/chatroom/cli/device/start", "/chatroom/cli/device/poll",
                                                  "/chatroom/cli/device/poll"};
  EXPECT_EQ(targets(), expected_targets) << "no token exchange; approved on poll "
                                         << devservice::kDevicePollsUntilApproved;
  // The code itself is not fixed by the test, so the text up to it and the text after it are
  // checked separately.
  const std::string intro_start =
      "\n  To sign in, open this URL on any device where you're signed in to KestrelOn:\n      " + server->origin() +
      "/signin/device\n  and enter this code:\n      ";
  ASSERT_TRUE(run.out.starts_with(intro_start)) << run.out;
  const std::string after_code = "\n\n  Waiting for confirmation… (Ctrl-C to cancel)\n\n  ✓ logged in (saved to ";
  EXPECT_NE(run.out.find(after_code), std::string::npos) << run.out;
  EXPECT_EQ(stored()["x"], nlohmann::json::array({"shell"}));
}

TEST_F(Login, DeviceCodeVerdictsOtherThanApprovalStoreNothing) {
  struct Case {
    const char* label;
    Reply poll;
    std::string error;
  };
  const std::string expired_bundle = bundle_text(bundle_json(R"(,"exp":1000)"));
  // Each row is a reply to the poll, not to the start. The approved row carries a bundle that has
  // expired, so approval alone is not enough to save it.
  const Case cases[] = {
      {"denied", json(200, R"({"status":"denied","bundle":""})"), "error: sign-in was denied\n"},
      {"expired", json(200, R"({"status":"expired","bundle":""})"),
       "error: the code expired before it was confirmed; run `kestrelon login --sso` again\n"},
      {"malformed", json(200, "<html>"), "error: server response was not JSON: "},
      {"approved_but_expired",
       json(200, nlohmann::json({{"status", "approved"}, {"bundle", expired_bundle}}).dump()),
       "error: server returned an already-expired bundle; try again\n"},
  };
  keep_previous_identity();
  // One start reply serves all the rounds, and its interval of 1 is short. Just the poll reply
  // changes from case to case.
  server->script("POST", "/chatroom/cli/device/start",
                 Script::always(json(201, R"({"device_code":"d1","user_code":"U-1","interval":1})")));
  for (const Case& test : cases) {
    server->script("POST", "/chatroom/cli/device/poll", Script::always(test.poll));
    const ToolRun run = login({"--sso", "--domain", domain});
    EXPECT_EQ(run.exit_code, 1) << test.label;
    // Compared as a prefix, since the malformed row fixes just the part of the message before the
    // details.
    EXPECT_EQ(run.err.substr(0, test.error.size()), test.error) << test.label << ": " << run.err;
    EXPECT_EQ(read_file(identity()), kPreviousIdentity) << test.label;
  }
}

}  // namespace
}  // namespace tool::testing
