/*
 * Runs wait_for_device_approval against a scripted local HTTP server and a pretended clock, so
 * minutes of polling take no real time. A table row scripts the poll replies and states the
 * outcome, the number of polls and the wait between them. The test passes the row's interval in a
 * DeviceStart, then checks the result, the requests the server logged and the waits the clock
 * recorded.
 */
#include "cli/identity/device_signin.h"

#include <gtest/gtest.h>

#include "devservice/server.h"

namespace tool::identity {
namespace {

using namespace std::chrono_literals;
using devservice::Reply;
using devservice::Script;
using std::chrono::milliseconds;

Reply poll_reply(std::string body, int status = 200) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

const Reply kPending = poll_reply(R"({"status":"pending","bundle":""})");

// A clock that moves only when the code under test waits.
struct FakePacing {
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> waits;

  Pacing pacing() {
    // Both callbacks capture this, so the FakePacing must outlive the Pacing and must not be moved
    // or copied in between.
    return Pacing{.now = [this] { return now; },
                  .sleep =
                      [this](milliseconds span) {
                        // Time moves by exactly the span asked for, so now ends up as the sum of
                        // all waits, which the deadline check relies on.
                        waits.push_back(span);
                        now += span;
                      }};
  }
};

struct SigninCase {
  const char* label;
  // In seconds, as the server would send it; zero or less makes the waiter fall back to 5 s.
  std::int64_t interval;
  Script polls;
  std::string outcome;  // the bundle text, or the error message
  bool succeeds;
  std::size_t poll_count;
  milliseconds wait;  // every wait but perhaps the last
};

// gtest finds this by argument-dependent lookup, so it must stay in SigninCase's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const SigninCase& test, std::ostream* out) { *out << test.label; }

class DeviceApproval : public ::testing::TestWithParam<SigninCase> {};

TEST_P(DeviceApproval, PollsOncePerIntervalUntilAVerdict) {
  const SigninCase& test = GetParam();
  auto started = devservice::Server::start();
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  server.script("POST", "/chatroom/cli/device/poll", test.polls);

  FakePacing clock;
  const DeviceStart start{.device_code = "dev-1", .user_code = "U", .verification_url = "", .interval = test.interval};
  auto result = wait_for_device_approval(server.origin() + "/chatroom", start, clock.pacing());

  if (test.succeeds) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, test.outcome);
  } else {
    ASSERT_FALSE(result) << *result;
    // Only the start is compared, so a row may shorten the message, as the huge-interval row does
    // by leaving out the advice to run the command again.
    EXPECT_EQ(result.error().message.substr(0, test.outcome.size()), test.outcome) << result.error().message;
  }
  EXPECT_EQ(server.requests().size(), test.poll_count);
  EXPECT_EQ(clock.waits.size(), test.poll_count) << "one wait before every poll";
  // The last wait is left out because the deadline may cut it short. Writing i + 1 < size() also
  // keeps an empty list from wrapping an unsigned size() - 1.
  for (std::size_t i = 0; i + 1 < clock.waits.size(); ++i) EXPECT_EQ(clock.waits[i], test.wait) << i;
  EXPECT_LE(clock.now - std::chrono::steady_clock::time_point{}, kDeviceSigninDeadline) << "never waits past it";
}

// A Script replies in order: always(kPending).then(kPending).then(approved) is pending twice and
// approved on the third poll, so poll_count is 3, while always(kPending) alone stays pending. At
// 60 s, fourteen full waits make 840 s and the fifteenth must fit in what the deadline leaves. In
// unknown_status the JSON escape decodes to a real newline, which the message must show escaped
// again.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceApproval,
    ::testing::Values(
        SigninCase{"approved_after_two_pending", 3,
             Script::always(kPending).then(kPending).then(
                 poll_reply(R"({"status":"approved","bundle":"kestrelon_b"})")),
             "kestrelon_b", true, 3, 3s},
        SigninCase{"interval_zero_waits_five_seconds", 0,
             Script::always(kPending).then(poll_reply(R"({"status":"approved","bundle":"kestrelon_c"})")),
             "kestrelon_c", true, 2, 5s},
        SigninCase{"negative_interval_waits_five_seconds", -4,
             Script::always(kPending).then(poll_reply(R"({"status":"denied"})")), "sign-in was denied", false, 2, 5s},
        SigninCase{"denied", 1, Script::always(poll_reply(R"({"status":"denied","bundle":""})")), "sign-in was denied", false,
             1, 1s},
        SigninCase{"expired", 1, Script::always(poll_reply(R"({"status":"expired"})")),
             "the code expired before it was confirmed; run `kestrelon login --sso` again", false, 1, 1s},
        SigninCase{"consumed", 1, Script::always(poll_reply(R"({"status":"consumed"})")),
             "the code expired before it was confirmed; run `kestrelon login --sso` again", false, 1, 1s},
        SigninCase{"unknown_status", 1, Script::always(poll_reply(R"({"status":"later\n"})")),
             "unexpected status \"later\\n\" from server", false, 1, 1s},
        SigninCase{"failed_poll_is_not_retried", 1, Script::always(poll_reply("busy", 503)), "poll failed (503): busy",
             false, 1, 1s},
        SigninCase{"malformed_poll", 1, Script::always(poll_reply(R"({"status":7})")),
             "server response was not JSON: invalid type: integer `7`, expected a string", false, 1, 1s},
        SigninCase{"pending_until_the_deadline", 60, Script::always(kPending),
             "timed out waiting for confirmation; run `kestrelon login --sso` again", false, 15, 60s},
        SigninCase{"huge_interval_still_ends_at_the_deadline", 1'000'000'000'000, Script::always(kPending),
             "timed out waiting for confirmation", false, 1, 900s}),
    [](const ::testing::TestParamInfo<SigninCase>& case_info) { return std::string(case_info.param.label); });

}  // namespace
}  // namespace tool::identity
