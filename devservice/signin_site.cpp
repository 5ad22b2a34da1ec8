/*
 * Serves a sign-in page and turns its submitted form into a redirect that carries an access token.
 * GET reads redirect, state and user from the query and writes them into hidden form fields. The
 * browser posts them to the same path, where they are read and checked again, since a POST can
 * arrive without the page. A valid POST mints a token and answers 302 to the login link. Nothing
 * is stored between the two requests: the form fields carry all that the second one needs.
 */
#include "devservice/signin_site.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/parse.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include "base/percent.h"
#include "base/time.h"
#include "devservice/account_routes.h"
#include "devservice/test_jwt.h"

namespace devservice {
namespace {

constexpr std::string_view kLoginLink = "kestrelon://login";
constexpr std::string_view kPagePath = "/signin/cli-auth";

constexpr std::string_view kDemoUser = "user_dev";

struct SignInAsk {
  std::string redirect;
  std::string state;
  // Who the button signs in: the demo user unless the address names another, so a test
  // can sign in as a second account.
  std::string user;
};

// Spelling out the ASCII ranges keeps the answer independent of the locale. An accepted name needs
// no escaping where it is joined into the container name.
bool is_user_name(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

Reply bad_request(std::string_view error) {
  return Reply{.status = 400,
               .headers = {{"Content-Type", "application/json"}},
               .body = nlohmann::json{{"error", error}}.dump()};
}

std::expected<SignInAsk, Reply> read_ask(const boost::urls::params_view& params) {
  std::optional<std::string> redirect;
  std::optional<std::string> state;
  std::string user(kDemoUser);
  // When a key is repeated, the last one with a value wins. A bare "user" without "=" has no value
  // and leaves the demo user in place, while "user=" sets an empty name that is refused below.
  for (const auto& param : params) {
    if (param.key == "redirect" && param.has_value) redirect = std::string(param.value);
    if (param.key == "state" && param.has_value) state = std::string(param.value);
    if (param.key == "user" && param.has_value) user = std::string(param.value);
  }
  if (!redirect || *redirect != kLoginLink) return std::unexpected(bad_request("redirect must be the application's login link"));
  if (!state || state->empty()) return std::unexpected(bad_request("state is required"));
  if (!is_user_name(user)) return std::unexpected(bad_request("user must be 1 to 40 letters, digits, _ or -"));
  return SignInAsk{std::move(*redirect), std::move(*state), std::move(user)};
}

// The state comes from the browser's address bar: it goes into the page escaped.
std::string html_escaped(std::string_view text) {
  std::string out;
  // Works on one input character at a time, so the "&" of an entity just added is not escaped
  // again: a"b becomes a&quot;b.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

Reply sign_in_page(const RecordedRequest& request) {
  auto target = boost::urls::parse_origin_form(request.target);
  if (!target) return bad_request("bad request target");
  auto ask = read_ask(target->params());
  if (!ask) return ask.error();
  std::string page =
      "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Sign in to Kestrelon</title></head>\n"
      "<body>\n<main>\n<h1>Sign in to Kestrelon</h1>\n"
      "<p>This is the local stand-in of the sign-in site: it signs in one demo user.</p>\n"
      "<form method=\"post\" action=\"" + std::string(kPagePath) + "\">\n"
      "<input type=\"hidden\" name=\"redirect\" value=\"" + html_escaped(ask->redirect) + "\">\n"
      "<input type=\"hidden\" name=\"state\" value=\"" + html_escaped(ask->state) + "\">\n"
      "<input type=\"hidden\" name=\"user\" value=\"" + html_escaped(ask->user) + "\">\n"
      "<button type=\"submit\">Sign in as the demo user</button>\n"
      "</form>\n</main>\n</body>\n</html>\n";
  return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(page)};
}

// The button's form, posted as application/x-www-form-urlencoded: a query whose spaces
// are "+".
Reply redirect_to_app(const RecordedRequest& request) {
  // The "/?" turns the body into an origin-form target, so the same URL parser and read_ask serve
  // both the query and the form.
  std::string query = "/?";
  // A literal plus arrives as "%2B" in this encoding, so each "+" found here stands for a space.
  for (const char c : request.body) query += c == '+' ? std::string("%20") : std::string(1, c);
  auto form = boost::urls::parse_origin_form(query);
  if (!form) return bad_request("the body must be a form");
  auto ask = read_ask(form->params());
  if (!ask) return ask.error();
  // The demo user gets container "ctr_dev"; another name gets its own, for example "alice" gets
  // "ctr_alice".
  const std::string token =
      mint_access_token(ask->user, ask->user == kDemoUser ? "ctr_dev" : "ctr_" + ask->user,
                        base::time::now_s() + kAccessTokenLifetimeSeconds);
  const std::string location = std::string(kLoginLink) + "?" +
                               base::percent::build_query({{"jwt", token}, {"state", ask->state}});
  return Reply{.status = 302, .headers = {{"Location", location}}, .body = {}};
}

}  // namespace

void install_signin_site(Server& server) {
  server.handle("GET", std::string(kPagePath), sign_in_page);
  server.handle("POST", std::string(kPagePath), redirect_to_app);
}

}  // namespace devservice
