/*
 * Checks the sign-in HTTP client against a local service: exchanging a token for a bundle,
 * starting a device sign-in, polling it, and choosing the domain. The fixture starts a server with
 * working replies, and a test that wants a failure scripts another reply for one route. Requests
 * are read back from the server's log, so path, headers and body are checked as they were
 * received. Error texts are compared by their start.
 */
#include "cli/identity/signin_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/config/public_server.h"
#include "cli/identity/bundle.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::identity {
namespace {

using devservice::Reply;
using devservice::Script;

class SigninClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use server without
    // a null check.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    devservice::install_working_service(*server);
    domain = server->origin() + "/chatroom";
  }

  // Gives the first header whose name matches exactly, letter case included. At least one request
  // must have been logged, since back() on an empty log is undefined.
  std::optional<std::string> header_of_last(std::string_view name) const {
    const auto log = server->requests();
    for (const auto& [key, value] : log.back().headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  std::unique_ptr<devservice::Server> server;
  std::string domain;
};

Reply json(int status, std::string body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

TEST_F(SigninClient, ExchangeSendsTrimmedBearerAndCapabilitiesInOrder) {
  struct Case {
    std::vector<std::string> caps;
    std::string body;
  };
  for (const Case& test : {Case{{}, R"({"caps":[]})"}, Case{{"shell", "files"}, R"({"caps":["shell","files"]})"}}) {
    auto text = exchange_token(domain, "  tok.en\n", test.caps);
    ASSERT_TRUE(text) << text.error().message;

    const auto request = server->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/chatroom/cli-keys/from-jwt");
    EXPECT_EQ(request.body, test.body);
    // The helper returns an optional, so a missing header fails the comparison instead of being
    // read as an empty value.
    EXPECT_EQ(header_of_last("Authorization"), "Bearer tok.en");
    EXPECT_EQ(header_of_last("Content-Type"), "application/json");

    // The working service puts the requested capabilities into the bundle it returns, so decoding
    // it shows that they made the whole round trip.
    auto bundle = decode_bundle(*text);
    ASSERT_TRUE(bundle) << bundle.error().message;
    EXPECT_EQ(bundle->capabilities, test.caps);
  }
}

struct FailureCase {
  const char* label;
  Reply reply;
  std::string error_start;
};

void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.label; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from SigninClient.
class TokenExchangeFailures : public SigninClient, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TokenExchangeFailures, FailWithTheServiceWords) {
  const FailureCase& test = GetParam();
  server->script("POST", "/chatroom/cli-keys/from-jwt", Script::always(test.reply));
  auto text = exchange_token(domain, "tok", {});
  ASSERT_FALSE(text) << *text;
  std::string error_start = test.error_start;
  // The table is built before a server runs, so a row cannot know the address and writes {domain}
  // instead; 8 is the length of that placeholder.
  if (const auto at = error_start.find("{domain}"); at != std::string::npos) error_start.replace(at, 8, domain);
  EXPECT_EQ(text.error().message.substr(0, error_start.size()), error_start) << text.error().message;
}

// Only status 201 counts as success, so the 200 row fails although it carries a bundle. The error
// code joins the status in brackets only when a message comes with it; otherwise the trimmed body
// is shown as it is. An empty bundle is treated like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenExchangeFailures,
    ::testing::Values(
        FailureCase{"error_and_message", json(400, R"({"error":"bad_token","message":"expired"})"),
                    "login failed (400 bad_token): expired"},
        FailureCase{"error_without_message", json(401, R"( {"error":"bad_token"} )"),
                    R"(login failed (401): {"error":"bad_token"})"},
        FailureCase{"html_page", Reply{.status = 502, .body = "\n  <html>bad gateway</html>\n"},
                    "login failed (502): <html>bad gateway</html>"},
        FailureCase{"only_created_is_success", json(200, R"({"bundle":"kestrelon_e30"})"), "login failed (200): "},
        FailureCase{"not_json", json(201, "<html/>"), "server response was not JSON: "},
        FailureCase{"no_bundle", json(201, "{}"), "server response missing bundle"},
        FailureCase{"empty_bundle", json(201, R"({"bundle":""})"), "server response missing bundle"},
        // Only the first MiB is read, so the cut object no longer parses.
        FailureCase{"over_one_mebibyte", json(201, R"({"bundle":")" + std::string(2 << 20, 'a') + R"("})"),
                    "server response was not JSON: "},
        FailureCase{"dropped", Reply{.drop_before_status = true}, "could not reach {domain}: "}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) { return std::string(case_info.param.label); });

TEST_F(SigninClient, DeviceStartReadsCodesAndRefusesIncompleteOrFailedReplies) {
  auto start = start_device_signin(domain, {"files"});
  ASSERT_TRUE(start) << start.error().message;
  EXPECT_FALSE(start->device_code.empty());
  EXPECT_FALSE(start->user_code.empty());
  // This address lacks the /chatroom that domain ends in, so one made by appending to domain would
  // fail here.
  EXPECT_EQ(start->verification_url, server->origin() + "/signin/device");
  EXPECT_EQ(start->interval, 1);
  EXPECT_EQ(server->requests().back().body, R"({"caps":["files"]})");
  // A device sign-in begins before there is any credential to send.
  EXPECT_EQ(header_of_last("Authorization"), std::nullopt);

  // Both codes are required, and the interval must be a whole number: 0.5 is refused as a type
  // error, not rounded.
  const FailureCase cases[] = {
      {"no_user_code", json(201, R"({"device_code":"d","interval":2})"), "server response missing device/user code"},
      {"fractional_interval", json(201, R"({"device_code":"d","user_code":"u","interval":0.5})"),
       "server response was not JSON: invalid type: floating point"},
      {"failed", Reply{.status = 500, .body = " oops \n"}, "device start failed (500): oops"},
      {"created_is_success_only", json(200, R"({"device_code":"d","user_code":"u"})"), "device start failed (200): "},
  };
  for (const FailureCase& test : cases) {
    server->script("POST", "/chatroom/cli/device/start", Script::always(test.reply));
    auto refused = start_device_signin(domain, {});
    ASSERT_FALSE(refused) << test.label;
    EXPECT_EQ(refused.error().message.substr(0, test.error_start.size()), test.error_start)
        << test.label << ": " << refused.error().message;
  }
}

TEST_F(SigninClient, DevicePollSendsTheCodeAndRefusesFailedReplies) {
  auto start = start_device_signin(domain, {});
  ASSERT_TRUE(start) << start.error().message;
  // The code must come from a start on this server: the service answers 404 for one it did not
  // hand out, as the next call shows.
  auto poll = poll_device_signin(domain, start->device_code);
  ASSERT_TRUE(poll) << poll.error().message;
  EXPECT_EQ(poll->status, "pending");
  EXPECT_EQ(server->requests().back().body, nlohmann::json({{"device_code", start->device_code}}).dump());

  auto unknown = poll_device_signin(domain, "no-such-code");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("poll failed (404): ")) << unknown.error().message;

  // A poll succeeds with 200, where a start needs 201. Using 200 here gets the cut-off body past
  // the status check and into the parser.
  server->script("POST", "/chatroom/cli/device/poll", Script::always(json(200, R"({"status":)")));
  auto broken = poll_device_signin(domain, start->device_code);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("server response was not JSON: ")) << broken.error().message;
}

TEST(SigninDomain, TrimsAndFallsBackAndRefusesPlainHttpToTheNetwork) {
  struct Case {
    std::string flag;
    std::string domain;  // empty: refused
  };
  const Case cases[] = {
      {"  https://rooms.example///  ", "https://rooms.example"},
      {"http://127.0.0.1:9/chatroom/", "http://127.0.0.1:9/chatroom"},
      {" / ", config::public_chatroom_url()},
      {"", config::public_chatroom_url()},
      {"http://rooms.example", ""},
      {"rooms.example", ""},
  };
  for (const Case& test : cases) {
    auto domain = signin_domain(test.flag);
    if (test.domain.empty()) {
      ASSERT_FALSE(domain) << test.flag;
      EXPECT_TRUE(domain.error().message.starts_with("sign-in domain \"")) << domain.error().message;
    } else {
      ASSERT_TRUE(domain) << test.flag << ": " << domain.error().message;
      EXPECT_EQ(*domain, test.domain);
    }
  }
}

}  // namespace
}  // namespace tool::identity
