/*
 * Plays a wallet service with fixed holdings, addresses and keys derived by hashing, and policies
 * held in memory. Requests to the wallet API pass through signed_in, which turns the bearer token
 * into a user, and those naming a container in the query also pass through for_container. Policy
 * changes and key exports then ask guard_problem, which consults the two-factor state shared with
 * the routes that hand out action tokens. Only the policies change between requests; they sit
 * behind their own mutex and last as long as the handlers that share them.
 */
#include "devservice/wallet_routes.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/percent.h"
#include "base/sha256.h"
#include "devservice/live_token.h"
#include "devservice/request_parts.h"

namespace devservice {

namespace {

using nlohmann::json;

// Holdings as the service writes them: exact decimal literals, some longer than a double holds.
constexpr std::string_view kEvmPortfolio =
    R"({"total_usd_value":1523.75,"chain_list":[)"
    R"({"id":"eth","name":"Ethereum","logo_url":"https://assets.invalid/eth.png","usd_value":1200.50},)"
    R"({"id":"base","name":"Base","logo_url":"https://assets.invalid/base.png","usd_value":323.25}]})";
// Keyed by the ids in the chain_list of kEvmPortfolio. The figures agree across the replies:
// 0.400166… ETH at 3000 is 1200.50, and with the 323.25 on base that makes the total of 1523.75.
const std::map<std::string, std::string, std::less<>> kEvmTokens = {
    {"eth",
     R"({"tokens":[{"chain_id":"eth","address":"0x0000000000000000000000000000000000000000","symbol":"ETH",)"
     R"("name":"Ether","logo_url":"https://assets.invalid/eth.png","usd_value":1200.50,)"
     R"("amount":0.400166666666666666667,"price":3000,"decimals":18,"is_native":true}]})"},
    {"base",
     R"({"tokens":[{"chain_id":"base","address":"0x833589fcd6edb6e08f4c7c32d4f71b54bda02913","symbol":"USDC",)"
     R"("name":"USD Coin","logo_url":"https://assets.invalid/usdc.png","usd_value":323.25,)"
     R"("amount":323.25,"price":1,"decimals":6}]})"},
};
// The one item accounts for the whole total: 0.5875 at a price of 150 is 88.125.
constexpr std::string_view kSvmPortfolio =
    R"({"total_usd_value":88.125,"items":[{"address":"So11111111111111111111111111111111111111112",)"
    R"("symbol":"SOL","name":"Solana","logo_url":"https://assets.invalid/sol.png","usd_value":88.125,)"
    R"("balance":0.5875,"price":150}]})";

// State shared by the policy handlers; hold the mutex for both the map and the counter. The key is
// the container first, then the chain. The counter only goes up, so deleting a policy does not
// free its id for reuse.
struct Policies {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, json> by_container_and_chain;
  int issued = 0;
};

// The contains check must come before the subscript: on a const json, operator[] with an absent
// key is undefined behaviour. An empty string still counts as text.
bool has_text(const json& body, const char* key) { return body.is_object() && body.contains(key) && body[key].is_string(); }

// An address that stays the same for a container: derived, never random.
std::string address_for(const std::string& container, std::string_view chain) {
  // The chain is part of the hashed text, so one container gets unrelated addresses on its two
  // chains.
  const std::string digest = base::sha256::hex_of(std::string(chain) + ":" + container);
  // 40 of the 64 hex digits make 20 bytes, the length of an Ethereum address.
  if (chain == "ethereum") return "0x" + digest.substr(0, 40);
  static constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string out;
  // Each hex digit picks one letter by its character code modulo 58: '0' is 48 and gives 'q', '9'
  // is 57 and gives 'z'. The digest has 64 digits, so the loop ends at the 44-character limit. The
  // result has the look of a Base58 address but is not an encoding of the digest's bytes.
  for (std::size_t i = 0; i + 1 < digest.size() && out.size() < 44; i += 1) out += kBase58[static_cast<unsigned char>(digest[i]) % kBase58.size()];
  return out;
}

using UserHandler = std::function<Reply(const RecordedRequest&, const std::string& user)>;

// Wraps a handler so that it runs only with live claims. The user it receives comes from the
// token, not from anything else the request says.
Handler signed_in(UserHandler handler) {
  return [handler = std::move(handler)](const RecordedRequest& request) {
    const auto claims = live_bearer_claims(request);
    if (!claims) return json_reply(401, {{"error", "invalid access token"}});
    return handler(request, user_of(*claims));
  };
}

// The container named by the query; 400 without one.
Handler for_container(std::function<Reply(const RecordedRequest&, const std::string& user, const std::string& container)> handler) {
  // Building on signed_in fixes the order of refusals: a request with neither token nor container
  // gets 401, not 400.
  return signed_in([handler = std::move(handler)](const RecordedRequest& request, const std::string& user) {
    const auto container = query_value(request, "container_id");
    // Missing and empty are refused alike, so the inner handler can count on a non-empty
    // container.
    if (!container || container->empty()) return json_reply(400, {{"error", "container_id is required"}});
    return handler(request, user, *container);
  });
}

// Sends the text as it stands. Going through json would turn an amount such as
// 0.400166666666666666667 into a double and lose its last digits.
Reply raw_json(std::string_view body) {
  return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::string(body)};
}

// Empty when the request may change what two-factor authentication guards.
std::string guard_problem(const TwoFactorAccounts& two_factor, const RecordedRequest& request, const std::string& user,
                          bool always) {
  // With two-factor off, a policy change (always false) passes and an export (always true) is
  // refused; with it on, both go on to the token check.
  if (!always && !two_factor.enabled(user)) return {};
  if (!two_factor.enabled(user)) return "two-factor authentication required";
  // An absent header is passed on as empty text, so token_problem words that refusal too.
  return two_factor.token_problem(user, header(request, "X-Action-Token").value_or(""));
}

void install_holdings(Server& server) {
  const std::string base = "/ai/api/cloud/containers";
  server.handle("GET", base + "/wallets", for_container([](const RecordedRequest&, const std::string& user,
                                                           const std::string& container) {
                  json wallets = json::array();
                  for (const char* chain : {"ethereum", "solana"}) {
                    // Every inner pair starts with a string, so nlohmann reads the braces as an
                    // object with three members, not as an array.
                    wallets.push_back({{"chain_type", chain}, {"wallet_address", address_for(container, chain)}, {"status", "active"}});
                  }
                  return json_reply(200, {{"container_id", container}, {"user_id", user}, {"wallets", wallets}});
                }));
  server.handle("GET", base + "/portfolio/evm",
                for_container([](const RecordedRequest&, const std::string&, const std::string&) { return raw_json(kEvmPortfolio); }));
  server.handle("GET", base + "/portfolio/evm/tokens",
                for_container([](const RecordedRequest& request, const std::string&, const std::string&) {
                  // A missing chain_id becomes empty text, which is not in the map, so it gets the
                  // same empty list as an unknown chain.
                  const auto found = kEvmTokens.find(query_value(request, "chain_id").value_or(""));
                  return raw_json(found == kEvmTokens.end() ? std::string_view(R"({"tokens":[]})") : found->second);
                }));
  server.handle("GET", base + "/portfolio/svm",
                for_container([](const RecordedRequest&, const std::string&, const std::string&) { return raw_json(kSvmPortfolio); }));
}

void install_policy(Server& server, const std::shared_ptr<TwoFactorAccounts>& two_factor) {
  const std::string path = "/ai/api/cloud/containers/wallet/policy";
  // The handlers for all three methods hold this pointer, so they see the same policies, and these
  // live until the last handler is gone.
  auto policies = std::make_shared<Policies>();
  server.handle("GET", path, for_container([policies](const RecordedRequest& request, const std::string&,
                                                      const std::string& container) {
                  // A missing chain_type is not refused here; it is looked up as empty text.
                  const std::string chain = query_value(request, "chain_type").value_or("");
                  const std::lock_guard lock(policies->mutex);
                  const auto found = policies->by_container_and_chain.find({container, chain});
                  if (found == policies->by_container_and_chain.end()) return json_reply(404, {{"error", "no policy"}});
                  // The reply is built before the lock is released, which matters because found
                  // points into the map.
                  return json_reply(200, found->second);
                }));
  // The body names the container; the guard decides on the token.
  const auto change = [policies, two_factor](bool put) {
    return signed_in([policies, two_factor, put](const RecordedRequest& request, const std::string& user) {
      // A body that is not a usable object becomes null, which has_text rejects, so it ends in the
      // 400 below without a case of its own.
      const json body = object_body(request).value_or(json());
      // Only a PUT needs rules, and only their presence is checked: any JSON value is stored and
      // given back unchanged.
      if (!has_text(body, "chain_type") || !has_text(body, "container_id") || (put && !body.contains("rules"))) {
        return json_reply(400, {{"error", "body must hold chain_type and container_id"}});
      }
      // Asked before the policies mutex is taken, so the two-factor state is never consulted while
      // that lock is held.
      if (const std::string problem = guard_problem(*two_factor, request, user, false); !problem.empty()) {
        return json_reply(403, {{"error", problem}});
      }
      const std::pair key{body["container_id"].get<std::string>(), body["chain_type"].get<std::string>()};
      const std::lock_guard lock(policies->mutex);
      if (!put) {
        // The erase count tells whether there was a policy, so a second DELETE for the same pair
        // answers 404.
        if (policies->by_container_and_chain.erase(key) == 0) return json_reply(404, {{"error", "no policy"}});
        return Reply{.status = 204};
      }
      // Ids start at pol_1. A PUT over an existing policy replaces it whole and gives it a new id.
      const std::string id = "pol_" + std::to_string(++policies->issued);
      policies->by_container_and_chain[key] = {{"enabled", true},     {"policy_id", id},
                                               {"name", "Require approval"}, {"rules", body["rules"]},
                                               {"machine_id", nullptr}, {"chain_type", key.second}};
      return json_reply(200, {{"status", "active"}, {"policy_id", id}, {"rules", body["rules"]}});
    });
  };
  server.handle("PUT", path, change(true));
  server.handle("DELETE", path, change(false));
}

void install_export(Server& server, const std::shared_ptr<TwoFactorAccounts>& two_factor) {
  server.handle("POST", "/preview/wallet/export", signed_in([two_factor](const RecordedRequest& request,
                                                                         const std::string& user) {
                  // Here the container comes from a routing header, not the query, so signed_in is
                  // used without for_container.
                  const auto container = header(request, "fly-force-instance-id");
                  if (!container || container->empty()) return json_reply(400, {{"error", "missing container routing header"}});
                  // Passing true makes two-factor mandatory for an export. The check precedes the
                  // look at the body, so a bad chain_type is reported only to a caller with a
                  // valid action token.
                  if (const std::string problem = guard_problem(*two_factor, request, user, true); !problem.empty()) {
                    return json_reply(403, {{"error", problem}});
                  }
                  const json body = object_body(request).value_or(json());
                  const std::string chain = has_text(body, "chain_type") ? body["chain_type"].get<std::string>() : "";
                  if (chain != "ethereum" && chain != "solana") return json_reply(400, {{"error", "unknown chain_type"}});
                  // A made-up value that repeats for the same chain and container. The address
                  // from address_for comes from a different hash, so the two do not form a key
                  // pair.
                  return json_reply(200, {{"private_key", "0x" + base::sha256::hex_of("key:" + chain + ":" + std::string(*container))}});
                }));
}

void install_onramp(Server& server) {
  // Read once at installation and copied into the handler, so the server's origin must be settled
  // by then.
  const std::string origin = server.origin();
  server.handle("POST", "/account/v1/private/coinbase/onramp-session",
                signed_in([origin](const RecordedRequest& request, const std::string&) {
                  const json body = object_body(request).value_or(json());
                  // The order matters: get<double> throws on a value that is not a number, so the
                  // type is checked first. Zero and negative amounts are refused.
                  const bool amount_ok = body.is_object() && body.contains("amount_usd") && body["amount_usd"].is_number() &&
                                         body["amount_usd"].get<double>() > 0;
                  // amount_ok is tested first, which also proves that body is an object, as
                  // body.value further on requires.
                  if (!amount_ok || !has_text(body, "destination_address") || !has_text(body, "network") ||
                      body.value("destination", "") != "wallet") {
                    return json_reply(400, {{"error", "amount_usd above 0, destination \"wallet\", destination_address and network are required"}});
                  }
                  // Hashing the raw body makes the session repeatable: the same bytes give the
                  // same 16 hex digits.
                  const std::string session = base::sha256::hex_of(request.body).substr(0, 16);
                  // The quote charges no fee: 50 on solana is quoted as SOL with a payment_total
                  // of 50, and on any other network as USDC with the same total.
                  return json_reply(200, {{"onramp_url", origin + "/account/onramp?session=" + base::percent::encode(session)},
                                          {"quote", {{"purchase_currency", body["network"] == "solana" ? "SOL" : "USDC"},
                                                     {"payment_total", body["amount_usd"]}}}});
                }));
  // Not wrapped in signed_in, so a browser can follow onramp_url without a bearer header. The
  // session in the query is not looked at.
  server.handle("GET", "/account/onramp", [](const RecordedRequest&) {
    return Reply{.status = 200,
                 .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                 .body = "<!doctype html><title>On-ramp</title><p>This stand-in takes no payments.</p>"};
  });
}

}  // namespace

// Pass the same accounts object that install_two_factor_routes gets, or the action tokens handed
// out there will be unknown here.
void install_wallet_routes(Server& server, std::shared_ptr<TwoFactorAccounts> two_factor) {
  install_holdings(server);
  install_policy(server, two_factor);
  install_export(server, two_factor);
  install_onramp(server);
}

}  // namespace devservice
