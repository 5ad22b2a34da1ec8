/*
 * Sets up a signed-in application against the scripted service and gives the command tests one way
 * to call commands and inspect the traffic. The constructor mints an access token, installs the
 * default routes and stores a session; later helpers rewrite or clear that session row. Commands
 * run through the harness, and their outcome is flattened to a prefixed text that tests can
 * compare. The free functions build replies and search recorded requests and captured log events.
 */
#include "app/agent_config/agent_config_fixture.h"

#include <chrono>
#include <variant>

#include "app/session/session_access.h"
#include "devservice/agent_config_routes.h"
#include "devservice/test_jwt.h"
#include "app/log_capture.h"

namespace test_support {

namespace {

// One hour ahead, computed once, so that tokens and session rows made at different moments agree
// on the expiry.
const std::int64_t kFuture = app::session::unix_now() + 3600;

}  // namespace

// The token is minted in the initializer list because store_container in the body already writes
// it into the session.
AgentConfigFixture::AgentConfigFixture() : token_(devservice::mint_access_token("u1", "ctr_1", kFuture)) {
  devservice::install_agent_config_routes(fixture_.service());
  store_container("ctr_1");
}

// Writes the whole row, with the first token and the far expiry. A call after prepare_refresh
// therefore undoes the near expiry, and a call after sign_out signs the user in again.
void AgentConfigFixture::store_container(const std::string& container_id) {
  fixture_.store_session(app::session::AppSession{token_, kFuture, container_id, "rt_1", std::nullopt});
}

// Two layers are unwrapped: the outer one fails when the harness got no answer, the inner one when
// the command itself answered an error.
std::string AgentConfigFixture::call(const std::string& name, platform::Json args) {
  auto answer = fixture_.harness().call("main", name, std::move(args), std::chrono::seconds(20));
  if (!answer) return "no answer: " + answer.error().message;
  if (!*answer) return "err:" + answer->error().dump();
  return "ok:" + (*answer)->dump();
}

// The prefixes are 3 and 4 characters long, so the rest is plain JSON. Without an answer the text
// itself becomes the error.
platform::Json AgentConfigFixture::answer(const std::string& name, platform::Json args) {
  const std::string text = call(name, std::move(args));
  if (text.starts_with("ok:")) return platform::Json::parse(text.substr(3));
  if (text.starts_with("err:")) return {{"error", platform::Json::parse(text.substr(4))}};
  return {{"error", text}};
}

std::string AgentConfigFixture::prepare_refresh() {
  // The expiry 60 seconds later and the other container id make this token differ from the first,
  // so tests can tell which one a request carried.
  const std::string fresh = devservice::mint_access_token("u1", "ctr_2", kFuture + 60);
  fixture_.service().script("POST", "/account/v1/auth/cli-refresh",
                            devservice::Script::always(json_reply(200, platform::Json{{"access_token", fresh},
                                                                                      {"refresh_token", "rt_2"},
                                                                                      {"access_token_expires_in", 3600},
                                                                                      {"refresh_token_expires_in", 86400}}
                                                                           .dump())));
  // The stored token must be about to expire for the refresh to ask the service.
  fixture_.store_session(app::session::AppSession{token_, app::session::unix_now(), "ctr_1", "rt_1", std::nullopt});
  return fresh;
}

void AgentConfigFixture::sign_out() { (void)app::session::clear_session(fixture_.app()); }

devservice::Reply json_reply(int status, std::string body) {
  return devservice::Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

std::string header_of(const devservice::RecordedRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return {};
}

// Looks in the message, the field names and the field texts. get_if gives null for a field of
// another type, so `text` is tested before it is used.
bool logs_mention(const std::string& secret) {
  for (const auto& event : LogCapture::instance().events()) {
    if (event.message.find(secret) != std::string::npos) return true;
    for (const auto& [key, value] : event.fields) {
      const auto* text = std::get_if<std::string>(&value);
      if (key.find(secret) != std::string::npos || (text && text->find(secret) != std::string::npos)) return true;
    }
  }
  return false;
}

}  // namespace test_support
