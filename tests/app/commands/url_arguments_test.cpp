// Arguments that go into a request's URL: one longer than any id or query is refused by
// name before the command runs, instead of surfacing as the HTTP library's "Out of
// memory" (and a URL of a mebibyte in the error).
#include <gtest/gtest.h>

#include <string>

#include "app/commands/command_harness.h"

namespace {

using platform::Json;
using test_support::CommandHarness;

TEST(UrlArguments, AnOverlongValueIsRefusedByName) {
  CommandHarness h;
  const struct {
    const char* command;
    const char* key;
    Json other;  // the command's other required arguments
  } cases[] = {
      {"chat_threads_search", "q", Json::object()},
      {"chat_thread_delete", "id", Json::object()},
      {"chat_thread_rename", "id", {{"title", "t"}}},
      {"chat_messages_list", "id", Json::object()},
      {"chat_feedback_delete", "messageId", {{"threadId", "t"}}},
      {"chat_stop", "id", Json::object()},
      {"chat_model_get", "threadId", Json::object()},
      {"chat_workspace_file_data_url", "workspacePath", Json::object()},
      {"credit_tx_status", "txHash", Json::object()},
      {"credit_charges", "startTime", Json::object()},
      {"credit_woo_bonus", "userId", Json::object()},
      {"wallet_get_policy", "chainType", Json::object()},
      {"chat_env_get", "keys", Json::object()},
  };
  for (const auto& c : cases) {
    Json args = c.other;
    args[c.key] = std::string(1 << 20, 'x');
    const Json refused{{"kind", "network"},
                       {"detail", std::string("the request is too long: `") + c.key +
                                      "` is 1048576 bytes, at most 4096 go into a URL"}};
    EXPECT_EQ(h.call(c.command, args), "err:" + refused.dump()) << c.command;
    // At the bound the command runs as ever (here: signed out).
    args[c.key] = std::string(4096, 'x');
    EXPECT_EQ(h.call(c.command, args).find("too long"), std::string::npos) << c.command;
  }
}

}  // namespace
