// The stand-in's sign-in site: a page with one button, whose form signs the demo user (or
// the user the address names) in and sends the browser back to the application's login link.
#include "devservice/signin_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/http.h"

namespace devservice {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fixture gives a test its own running Server with the sign-in site installed on it, and
// send() talks to it over HTTP at the origin the server reports. The tests therefore see what a
// browser would see: status, headers and body.
class SigninSite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    // A fatal failure here makes gtest skip the test body, so send() can dereference server
    // without checking it.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    install_signin_site(*server);
  }

  base::http::Response send(std::string method, std::string target, std::string form = {}) {
    base::http::Request request{.method = std::move(method), .url = server->origin() + target};
    // An empty form leaves out both the body and the content type, which lets page loads and the
    // GET rows of the tables share this helper with the form posts.
    if (!form.empty()) {
      request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
      request.body = std::move(form);
    }
    auto response = base::http::exchange(request);
    EXPECT_TRUE(response) << response.error().message;
    // A failed exchange is recorded as a test failure and then yields a default Response, so the
    // caller's checks go on instead of reading an empty result.
    return response.value_or(base::http::Response{});
  }

  std::unique_ptr<Server> server;
};

// Returns the first header whose name matches exactly, case included. A missing header and an
// empty one both come back as "", which is what the refusal test relies on.
std::string header(const base::http::Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

TEST_F(SigninSite, PageHoldsOneButtonWhoseFormCarriesTheAsk) {
  // The state decodes to n"<x, so the page has to write the quote and the angle bracket as
  // entities.
  const auto page = send("GET", "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=n%22%3Cx");
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(header(page, "Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(page.body, HasSubstr(R"(<form method="post" action="/signin/cli-auth">)"));
  EXPECT_THAT(page.body, HasSubstr(R"(<input type="hidden" name="redirect" value="kestrelon://login">)"));
  // The state comes from the address bar: it cannot end the attribute or open a tag.
  EXPECT_THAT(page.body, HasSubstr(R"(<input type="hidden" name="state" value="n&quot;&lt;x">)"));
  EXPECT_THAT(page.body, HasSubstr("<button type=\"submit\">Sign in as the demo user</button>"));
  // Nothing is signed in until the button is pressed.
  EXPECT_THAT(page.body, Not(HasSubstr("jwt")));
}

TEST_F(SigninSite, PressingTheButtonSendsTheBrowserToTheLoginLink) {
  const auto pressed = send("POST", "/signin/cli-auth", "redirect=kestrelon%3A%2F%2Flogin&state=nonce-1");
  ASSERT_EQ(pressed.status, 302);
  const std::string location = header(pressed, "Location");
  // This also pins the parameter order: jwt comes first in the link, whatever follows it.
  ASSERT_TRUE(location.starts_with("kestrelon://login?jwt=")) << location;
  auto link = boost::urls::parse_uri(location);
  ASSERT_TRUE(link) << location;
  std::string state;
  std::string token;
  // The params view percent-decodes keys and values, so they compare with plain text. For a
  // repeated key the last value wins.
  for (const auto& param : link->params()) {
    if (param.key == "state") state = param.value;
    if (param.key == "jwt") token = param.value;
  }
  EXPECT_EQ(state, "nonce-1");
  // A JWT in compact form has three parts joined by dots, hence two dots.
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
}

// The claims of the token the login link carries.
nlohmann::json login_claims(const std::string& location) {
  auto link = boost::urls::parse_uri(location);
  if (!link) return nullptr;
  std::string token;
  for (const auto& param : link->params()) {
    if (param.key == "jwt") token = param.value;
  }
  const auto first = token.find('.');
  // With no dot at all, first is npos and first + 1 wraps to 0. The second search then finds
  // nothing either, and the check below covers both.
  const auto second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return nullptr;
  // For "a.b.c" first is 1 and second is 3, so substr(2, 1) gives "b", the payload without its
  // dots.
  const auto payload = base::base64::decode_url(token.substr(first + 1, second - first - 1));
  // The false turns off parse exceptions: malformed text yields a discarded value instead of
  // throwing. A payload that does not decode yields null.
  return payload ? nlohmann::json::parse(*payload, nullptr, false) : nlohmann::json(nullptr);
}

TEST_F(SigninSite, SignsInTheDemoUserOrTheUserTheAddressNames) {
  const auto page = send("GET", "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=n&user=user_two");
  EXPECT_THAT(page.body, HasSubstr(R"(<input type="hidden" name="user" value="user_two">)"));
  // Without a user field the demo user signs in with ctr_dev. A named user gets a container built
  // from the whole name, so user_two gives ctr_user_two.
  const struct {
    const char* form;
    const char* user;
    const char* container;
  } cases[] = {
      {"redirect=kestrelon%3A%2F%2Flogin&state=n", "user_dev", "ctr_dev"},
      {"redirect=kestrelon%3A%2F%2Flogin&state=n&user=user_two", "user_two", "ctr_user_two"},
  };
  for (const auto& c : cases) {
    const auto pressed = send("POST", "/signin/cli-auth", c.form);
    ASSERT_EQ(pressed.status, 302) << c.form;
    const auto claims = login_claims(header(pressed, "Location"));
    EXPECT_EQ(claims.value("userInfoID", ""), c.user) << c.form;
    EXPECT_EQ(claims.value("containerId", ""), c.container) << c.form;
  }
}

TEST_F(SigninSite, RefusesAnotherRedirectOrNoState) {
  // Both methods are covered because a form can be posted without loading the page first. An empty
  // state counts as none. An empty user is refused as well, unlike an absent one, which means the
  // demo user.
  const struct {
    const char* method;
    const char* target;
    const char* form;
  } cases[] = {
      {"GET", "/signin/cli-auth?redirect=https%3A%2F%2Fevil.example&state=n", ""},
      {"GET", "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin", ""},
      {"GET", "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=", ""},
      {"POST", "/signin/cli-auth", "redirect=https%3A%2F%2Fevil.example&state=n"},
      {"POST", "/signin/cli-auth", "redirect=kestrelon%3A%2F%2Flogin"},
      {"POST", "/signin/cli-auth", "state=n"},
      {"GET", "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=n&user=a%22b", ""},
      {"POST", "/signin/cli-auth", "redirect=kestrelon%3A%2F%2Flogin&state=n&user="},
  };
  for (const auto& c : cases) {
    const auto refused = send(c.method, c.target, c.form);
    EXPECT_EQ(refused.status, 400) << c.method << " " << c.target << " " << c.form;
    // A refusal must not carry a Location, or the browser could still be sent to the address that
    // was just turned down.
    EXPECT_EQ(header(refused, "Location"), "") << c.method << " " << c.target << " " << c.form;
  }
}

}  // namespace
}  // namespace devservice
