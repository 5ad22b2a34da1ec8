/*
 * Registers the agent configuration endpoints on a server and answers them from memory. The
 * channel, settings and wallet routes sit behind a token check and give fixed answers, keeping
 * nothing of what they receive. The preview routes go through in_container, which hands each
 * handler the ContainerState it reads or changes. The advisor, executor and hooks routes share one
 * GET and one PUT handler that differ only in the member they point at, while the env routes have
 * their own pair.
 */
#include "devservice/agent_config_routes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "devservice/container_routes.h"
#include "devservice/request_parts.h"

namespace devservice {
namespace {

using nlohmann::json;

// The state behind the preview routes. The initial values are what a GET answers until a PUT
// changes them, with all three features switched off. The PUT handlers edit these objects in
// place, so fields they don't touch, such as maxTurns, keep their defaults.
struct ContainerState {
  json advisor = {{"enabled", false},
                  {"takeoverEnabled", false},
                  {"model", nullptr},
                  {"maxTakeoverTurns", 3},
                  {"takeoverTierGate", false}};
  json executor = {{"enabled", false},
                   {"models", json::array()},
                   {"defaultModelsPremium", {"dev-large"}},
                   {"defaultModelsStandard", {"dev-small"}},
                   {"maxTurns", 8},
                   {"maxCostUsd", 0.5},
                   {"perTurnMaxDelegations", 2}};
  json hooks = {{"enabled", false}};
  std::map<std::string, std::string> env;  // the stand-in's own secrets: never printed
};

// Shows that a value is there without giving it away.
json masked(const std::string& value) {
  // Showing two characters of a short value would give away too much of it, so under eight
  // characters nothing is shown. "abcdefgh" becomes "****gh". The four stars are fixed and don't
  // tell the length.
  if (value.size() < 8) return "****";
  return "****" + value.substr(value.size() - 2);
}

// Wraps a handler so that it runs only after live_bearer_claims has accepted the request;
// otherwise the reply is 401 and the handler is not called.
Handler signed_in(std::function<Reply(const RecordedRequest&)> handler) {
  return [handler = std::move(handler)](const RecordedRequest& request) {
    if (!live_bearer_claims(request)) return json_reply(401, {{"error", "invalid access token"}});
    return handler(request);
  };
}

// A PUT of {"enabled": bool}: the flag, and `extra_key` when sent, replace the stored ones.
Reply toggle(const RecordedRequest& request, json& config, std::string_view extra_key) {
  // The body is checked before anything is written, so a refused request leaves the stored config
  // as it was.
  const auto body = object_body(request);
  if (!body || !body->contains("enabled") || !(*body)["enabled"].is_boolean()) {
    return json_reply(400, {{"error", "body must be {\"enabled\": true|false}"}});
  }
  config["enabled"] = (*body)["enabled"];
  // An empty extra_key means the config has no second field to set, as for hooks. When the key
  // isn't sent, the stored value stays: {"enabled":true} on the advisor leaves its model alone.
  if (!extra_key.empty() && body->contains(extra_key)) config[std::string(extra_key)] = (*body)[std::string(extra_key)];
  return json_reply(200, config);
}

// Collects the names asked for, then reports on each one. Names come out in the order they were
// asked for, and one asked for twice is reported twice.
Reply env_get(const RecordedRequest& request, const ContainerState& state) {
  std::vector<std::string> keys;
  if (auto target = boost::urls::parse_origin_form(request.target)) {
    for (const auto& param : target->params()) {
      if (param.key != "keys") continue;
      std::string_view rest = param.value;
      // Splits the value at commas and skips empty pieces, so "A,,B" gives A and B. Each name is
      // copied into keys because rest only looks into param, which ends with this round of the
      // loop.
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (auto key = rest.substr(0, comma); !key.empty()) keys.emplace_back(key);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
  }
  // Also reached when keys holds nothing but commas or the target doesn't parse. The map then
  // supplies the stored names in sorted order.
  if (keys.empty()) {
    for (const auto& [key, _] : state.env) keys.push_back(key);
  }
  json vars = json::array();
  for (const auto& key : keys) {
    const auto found = state.env.find(key);
    // A name that isn't stored is still listed, with set false and a null masked_value, so the
    // caller gets an entry for each name it asked about.
    vars.push_back({{"key", key},
                    {"set", found != state.env.end()},
                    {"masked_value", found != state.env.end() ? masked(found->second) : json(nullptr)}});
  }
  return json_reply(200, {{"env_vars", vars}});
}

Reply env_put(const RecordedRequest& request, ContainerState& state) {
  const auto body = object_body(request);
  if (!body || !body->contains("env_vars") || !(*body)["env_vars"].is_object()) {
    return json_reply(400, {{"error", "body must be {\"env_vars\": {name: value}}"}});
  }
  json updated = json::array();
  // A first pass over all values, so that one bad value stores nothing: {"A":"1","B":2} answers
  // 400 and A is not changed. The second pass then adds or overwrites; stored names that the body
  // leaves out stay.
  for (const auto& [key, value] : (*body)["env_vars"].items()) {
    if (!value.is_string()) return json_reply(400, {{"error", "every value must be a string"}});
  }
  for (const auto& [key, value] : (*body)["env_vars"].items()) {
    state.env[key] = value.get<std::string>();
    updated.push_back(key);
  }
  return json_reply(200, {{"status", "ok"}, {"updated_keys", updated}});
}

// The order matters: operator[] on a const json must not be given a key that is absent, so
// contains is asked first.
bool is_text(const json& body, const char* key) { return body.contains(key) && body[key].is_string(); }

}  // namespace

void install_agent_config_routes(Server& server) {
  const std::map<std::string, json> channels = {{"/ai/v1/agent/telegram/bot", {{"bot", nullptr}}},
                                                {"/ai/v1/agent/wechat/connection", {{"connection", nullptr}}},
                                                {"/ai/v1/agent/feishu/app", {{"app", nullptr}}}};
  for (const auto& [path, none] : channels) {
    // Captures the answer by value, since the channels map is gone once this function returns.
    server.handle("GET", path, signed_in([none](const RecordedRequest&) { return json_reply(200, none); }));
  }
  server.handle("PUT", "/ai/v1/agent/settings", signed_in([](const RecordedRequest& request) {
                  if (!object_body(request)) return json_reply(400, {{"error", "settings must be an object"}});
                  return json_reply(200, {{"updated", true}});
                }));
  server.handle("PUT", "/ai/api/cloud/containers/wallet/action-result", signed_in([](const RecordedRequest& request) {
                  const auto body = object_body(request);
                  // A missing error is accepted, but one that is present must be text. The leading
                  // body test keeps *body from being read when no object was parsed.
                  const bool error_ok = body && (!body->contains("error") || is_text(*body, "error"));
                  if (!body || !is_text(*body, "action_id") || !is_text(*body, "thread_id") ||
                      !is_text(*body, "status") || !error_ok) {
                    return json_reply(400, {{"error", "body must hold action_id, thread_id and status"}});
                  }
                  return json_reply(200, {{"recorded", true}});
                }));

  // One object is passed to all the preview routes, so a GET sees what an earlier PUT stored. It
  // is shared because the handlers outlive this function.
  auto containers = std::make_shared<Containers<ContainerState>>();
  struct ConfigRoute {
    std::string_view path;
    // A pointer to member picks the config within whichever container's state the handler is
    // given, so one handler body serves all three paths.
    json ContainerState::*config;
    std::string_view extra_key;
  };
  for (const ConfigRoute route : {ConfigRoute{"/preview/api/advisor/config", &ContainerState::advisor, "model"},
                                  ConfigRoute{"/preview/api/executor/config", &ContainerState::executor, "models"},
                                  ConfigRoute{"/preview/api/hooks/config", &ContainerState::hooks, ""}}) {
    server.handle("GET", std::string(route.path),
                  in_container(containers, [route](const RecordedRequest&, ContainerState& state) {
                    // The dot binds tighter than .*, so this reads the pointer from route first
                    // and then applies it to state.
                    return json_reply(200, state.*route.config);
                  }));
    server.handle("PUT", std::string(route.path),
                  in_container(containers, [route](const RecordedRequest& request, ContainerState& state) {
                    return toggle(request, state.*route.config, route.extra_key);
                  }));
  }
  server.handle("GET", "/preview/api/env", in_container(containers, env_get));
  server.handle("PUT", "/preview/api/env", in_container(containers, env_put));
}

}  // namespace devservice
