#include "devservice/rules_routes.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "devservice/live_token.h"

namespace devservice {

namespace {

using nlohmann::json;

const std::string kPreviousHash = "rules-2026-01";
const std::string kLatestHash = "rules-2026-02";

json latest_note() {
  return {{"timestamp", "2026-02-01T00:00:00Z"},
          {"language", "en"},
          {"summary", "Cheaper models now take simple lookups; coding tasks go to the strongest model."}};
}

struct RulesState {
  std::string current_hash{kPreviousHash};
  bool dismissed = false;
  int archives = 0;
};

struct Containers {
  std::mutex mutex;
  std::map<std::string, RulesState> by_id;
};

Handler in_container(std::shared_ptr<Containers> containers, std::function<Reply(RulesState&)> handler) {
  return [containers, handler = std::move(handler)](const RecordedRequest& request) {
    if (!live_bearer_claims(request)) return json_reply(401, {{"error", "invalid access token"}});
    const auto found = std::ranges::find_if(request.headers, [](const auto& entry) {
      return std::ranges::equal(entry.first, std::string_view("fly-force-instance-id"),
                                [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
    });
    if (found == request.headers.end() || found->second.empty()) {
      return json_reply(400, {{"error", "missing container routing header"}});
    }
    const std::lock_guard lock(containers->mutex);
    return handler(containers->by_id[found->second]);
  };
}

}  // namespace

void install_rules_routes(Server& server) {
  auto containers = std::make_shared<Containers>();
  const std::string base = "/preview/api/smart-routing";
  server.handle("GET", base + "/rules-status", in_container(containers, [](RulesState& state) {
                  return json_reply(200, {{"current_hash", state.current_hash},
                                          {"latest_hash", kLatestHash},
                                          {"needs_attention", state.current_hash != kLatestHash},
                                          {"dismissed", state.dismissed},
                                          {"release_note", latest_note()}});
                }));
  server.handle("POST", base + "/dismiss", in_container(containers, [](RulesState& state) {
                  state.dismissed = true;
                  return Reply{.status = 204};
                }));
  server.handle("POST", base + "/replace-with-default", in_container(containers, [](RulesState& state) {
                  const bool no_change = state.current_hash == kLatestHash;
                  json archived = nullptr;
                  if (!no_change) {
                    archived = "rules/archive/" + state.current_hash + "-" + std::to_string(++state.archives) + ".md";
                    state.current_hash = kLatestHash;
                  }
                  return json_reply(200, {{"success", true},
                                          {"no_change", no_change},
                                          {"current_hash", state.current_hash},
                                          {"latest_hash", kLatestHash},
                                          {"archived_to", archived},
                                          {"applied_release", latest_note()}});
                }));
}

}  // namespace devservice
