/*
 * Puts the development service onto one Server: a health answer and the sign-in routes defined
 * here, then the route groups from the other headers. In the device sign-in, start stores the
 * requested capabilities under a new device code, and poll counts how often that code is asked
 * about until it yields a bundle. Both reach one mutex-guarded table, kept alive by the handlers
 * that captured it. The direct key route and the approving poll build their bundles through the
 * same function.
 */
#include "devservice/working_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/time.h"
#include "base/uuid.h"
#include "devservice/account_routes.h"
#include "devservice/agent_config_routes.h"
#include "devservice/ai_routes.h"
#include "devservice/bridge_routes.h"
#include "devservice/chat_completions_routes.h"
#include "devservice/chatroom_routes.h"
#include "devservice/credit_routes.h"
#include "devservice/gateway_routes.h"
#include "devservice/preview_routes.h"
#include "devservice/profile_routes.h"
#include "devservice/release_routes.h"
#include "devservice/vezazarud_routes.h"
#include "devservice/request_parts.h"
#include "devservice/rules_routes.h"
#include "devservice/signin_site.h"
#include "devservice/subscription_routes.h"
#include "devservice/two_factor_routes.h"
#include "devservice/wallet_routes.h"
#include "devservice/woo_staking_page.h"
#include "devservice/workspace_routes.h"

namespace devservice {

namespace {

constexpr std::int64_t kBundleLifetimeSeconds = 30 * 24 * 3600;

Reply error_reply(int status, std::string_view error, std::string_view message) {
  return json_reply(status, {{"error", error}, {"message", message}});
}

// A version 4 UUID is 36 characters, four of them hyphens; dropping those leaves 32 hex digits.
std::string random_hex() {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return id;
}

// The request's "caps": a list of texts, or none when the body is not such an object.
std::optional<std::vector<std::string>> requested_caps(const RecordedRequest& request) {
  // With exceptions turned off, unparsable text gives a discarded value, which is no object and so
  // is refused by the next test.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("caps") || !body["caps"].is_array()) return std::nullopt;
  std::vector<std::string> caps;
  for (const auto& cap : body["caps"]) {
    // One entry that is not text refuses the whole list. An empty list is accepted and stays
    // distinct from nullopt; its bundle then carries no "x" key.
    if (!cap.is_string()) return std::nullopt;
    caps.push_back(cap.get<std::string>());
  }
  return caps;
}

// A bundle text as the service hands them out: "kestrelon_" and the object in
// unpadded URL-safe Base64.
std::string bundle_text(const std::string& origin, const std::vector<std::string>& caps) {
  // ordered_json writes the keys in the order given here. Each call draws a new "k", so two
  // bundles for the same capabilities differ.
  nlohmann::ordered_json bundle{{"d", origin + "/gateway"},
                                {"c", "ctr_dev"},
                                {"k", "kr_" + random_hex()},
                                {"s", "dev"},
                                {"exp", base::time::now_s() + kBundleLifetimeSeconds},
                                {"l", "kestrelon-devservice"}};
  if (!caps.empty()) bundle["x"] = caps;
  return "kestrelon_" + base::base64::encode_url(bundle.dump());
}

// The poll request names only the code, so the capabilities asked for at the start wait here until
// approval.
struct DeviceCode {
  std::vector<std::string> caps;
  int polls = 0;
};

// Device codes handed out so far; handlers run on server threads.
struct DeviceCodes {
  // Guards the map and also the poll counters inside its entries.
  std::mutex mutex;
  std::map<std::string, DeviceCode> codes;
};

void install_signin(Server& server) {
  const std::string origin = server.origin();
  auto devices = std::make_shared<DeviceCodes>();

  server.handle("POST", "/chatroom/cli-keys/from-jwt", [origin](const RecordedRequest& request) {
    // The token is tested before the body, so a request lacking both gets 401, not 400.
    if (!bearer(request)) {
      return error_reply(401, "bad_token", "missing bearer token");
    }
    const auto caps = requested_caps(request);
    if (!caps) return error_reply(400, "bad_request", "body must be {\"caps\": [...]}");
    return json_reply(201, {{"bundle", bundle_text(origin, *caps)}});
  });

  server.handle("POST", "/chatroom/cli/device/start", [origin, devices](const RecordedRequest& request) {
    const auto caps = requested_caps(request);
    if (!caps) return error_reply(400, "bad_request", "body must be {\"caps\": [...]}");
    const std::string device_code = random_hex();
    const std::string user_code = random_hex().substr(0, 8);
    {
      const std::lock_guard lock(devices->mutex);
      devices->codes[device_code] = DeviceCode{.caps = *caps, .polls = 0};
    }
    return json_reply(201, {{"device_code", device_code},
                            {"user_code", user_code},
                            {"verification_url", origin + "/signin/device"},
                            {"interval", 1}});
  });

  server.handle("POST", "/chatroom/cli/device/poll", [origin, devices](const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("device_code") || !body["device_code"].is_string()) {
      return error_reply(400, "bad_request", "body must be {\"device_code\": \"...\"}");
    }
    // Held to the end of the handler: counting and judging the count are one step, so two
    // simultaneous polls cannot both see the approving number.
    const std::lock_guard lock(devices->mutex);
    const auto found = devices->codes.find(body["device_code"].get<std::string>());
    if (found == devices->codes.end()) return error_reply(404, "not_found", "unknown device code");
    // With a threshold of 2, polls 1, 2 and 3 answer pending, approved and consumed. The entry
    // stays in the map after approval, which is why later polls say consumed and not 404.
    const int poll = ++found->second.polls;
    if (poll < kDevicePollsUntilApproved) return json_reply(200, {{"status", "pending"}, {"bundle", ""}});
    if (poll > kDevicePollsUntilApproved) return json_reply(200, {{"status", "consumed"}, {"bundle", ""}});
    return json_reply(200, {{"status", "approved"}, {"bundle", bundle_text(origin, found->second.caps)}});
  });
}

}  // namespace

WorkingService install_working_service(Server& server, std::optional<BridgeAgent> agent,
                                       std::chrono::milliseconds reply_word_pause) {
  server.handle("GET", "/health", [](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = R"({"ok":true})"};
  });
  install_signin(server);
  install_gateway_routes(server, reply_word_pause);
  install_release_routes(server);
  install_vezazarud_routes(server);
  install_account_routes(server);
  install_ai_routes(server);
  install_profile_routes(server);
  install_agent_config_routes(server);
  // One object goes to both groups, so the wallet routes work on the same two-factor accounts as
  // the two-factor routes.
  auto two_factor = std::make_shared<TwoFactorAccounts>();
  install_two_factor_routes(server, two_factor);
  install_wallet_routes(server, two_factor);
  install_rules_routes(server);
  install_credit_routes(server);
  install_subscription_routes(server);
  install_signin_site(server);
  install_woo_staking_page(server);
  install_preview_routes(server);
  install_workspace_routes(server);
  // The agent is moved away here, so no later call may read it.
  install_bridge_routes(server, std::move(agent));
  install_chat_completions_routes(server);
  return WorkingService{.chatroom = install_chatroom_routes(server)};
}

}  // namespace devservice
