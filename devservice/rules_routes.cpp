/*
 * Serves the state of a container's routing rules as JSON and lets a caller dismiss the notice or
 * move to the newest template. The three handlers share one set of per-container states, so a
 * change made by either POST shows in the next status reply for that container. Only hashes are
 * kept; there is no rule text behind them.
 */
#include "devservice/rules_routes.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "devservice/container_routes.h"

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

// A new state starts on the older hash, so its first status reply has needs_attention true.
struct RulesState {
  std::string current_hash{kPreviousHash};
  bool dismissed = false;
  int archives = 0;
};

}  // namespace

void install_rules_routes(Server& server) {
  auto containers = std::make_shared<Containers<RulesState>>();
  const std::string base = "/preview/api/smart-routing";
  server.handle("GET", base + "/rules-status", in_container(containers, [](const RecordedRequest&, RulesState& state) {
                  return json_reply(200, {{"current_hash", state.current_hash},
                                          {"latest_hash", kLatestHash},
                                          {"needs_attention", state.current_hash != kLatestHash},
                                          {"dismissed", state.dismissed},
                                          {"release_note", latest_note()}});
                }));
  server.handle("POST", base + "/dismiss", in_container(containers, [](const RecordedRequest&, RulesState& state) {
                  state.dismissed = true;
                  return Reply{.status = 204};
                }));
  server.handle("POST", base + "/replace-with-default", in_container(containers, [](const RecordedRequest&, RulesState& state) {
                  const bool no_change = state.current_hash == kLatestHash;
                  json archived = nullptr;
                  if (!no_change) {
                    // The name uses the old hash, so it must be built before the hash is
                    // overwritten. The first replacement gives "rules/archive/rules-2026-01-1.md";
                    // a repeat finds the hashes equal, archives nothing and reports archived_to as
                    // null.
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
