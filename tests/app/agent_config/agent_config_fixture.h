// The application signed in (session row with a container id) against a stand-in that
// plays the agent configuration routes, for the agent configuration command tests.
#pragma once

#include <string>
#include <vector>

#include "app/commands/answer.h"
#include "app/session/session_fixture.h"
#include "base/json_record.h"
#include "devservice/server.h"

namespace test_support {

class AgentConfigFixture {
 public:
  AgentConfigFixture();

  // "ok:<answer>" or "err:<error>", the JSON written compactly.
  std::string call(const std::string& name, platform::Json args = platform::Json::object());
  // Same, with the answer parsed (an error as {"error": …}).
  platform::Json answer(const std::string& name, platform::Json args = platform::Json::object());

  // The next 401 makes the refresh hand out this new access token.
  std::string prepare_refresh();
  void sign_out();
  void store_container(const std::string& container_id);

  devservice::Server& service() { return fixture_.service(); }
  SessionFixture& session() { return fixture_; }
  std::vector<devservice::RecordedRequest> requests_to(const std::string& path) const {
    return fixture_.requests_to(path);
  }

  const std::string& token() const { return token_; }

 private:
  SessionFixture fixture_;
  std::string token_;
};

devservice::Reply json_reply(int status, std::string body);
std::string header_of(const devservice::RecordedRequest& request, const std::string& name);
// Whether any event logged since the capture was cleared holds `secret` anywhere.
bool logs_mention(const std::string& secret);

// "ok:" and the page's JSON of a record read from `body`, or "err:" and the reader's message.
template <class Record>
std::string read_as_page(const std::string& body) {
  auto record = base::json::read_text<Record>(body);
  if (!record) return "err:" + record.error().message();
  return "ok:" + app::commands::to_page(*record).dump();
}

}  // namespace test_support
