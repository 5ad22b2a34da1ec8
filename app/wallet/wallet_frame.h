// The frame every wallet, two-factor and routing-rules command runs in: the container
// id read from the stored session, one request on one of three roads inside
// call_with_refresh (a second attempt only after a successful refresh, identical but for
// the token), and the reply read by its record table.
//
//   road A  the wallet's own request: bearer token, the command's extra headers, JSON
//           body; a non-2xx reply's whole body is the server error's detail
//   road B  the AI API's JSON client (GET): the first 512 characters of a non-2xx body,
//           an undecodable 2xx body quoted up to 1024 characters
//   road C  the container-routed WorkspaceHttp
//
// What these commands carry (private keys, TOTP secrets and URIs, codes, backup codes,
// action tokens) is never logged and never kept; a reply that does not decode is
// reported without the values it held (see decode_reply).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/identity/chat_http_error.h"
#include "app/session/call_with_refresh.h"
#include "app/threads/ai_exchange.h"
#include "app/workspace/workspace_http.h"
#include "base/http.h"
#include "base/json_record.h"
#include "base/percent.h"
#include "base/service_hosts.h"
#include "platform/platform.h"

namespace app::wallet {

using identity::ChatHttpError;

// A reply the command drops: any JSON value, or an empty body (204 and the like).
struct Dropped {};

// A dropped reply's outcome as the command answers it: null, or the error.
inline std::expected<void, ChatHttpError> as_void(std::expected<Dropped, ChatHttpError> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

// The signed-in session's container id exactly as stored, also when empty. A poisoned
// store lock: network "store lock"; an unreadable row: network with the store's message;
// no row: auth_required (nothing else happens: no refresh, no event).
std::expected<std::string, ChatHttpError> container_id(platform::App& app);

// A 2xx body read as T (Dropped: any JSON, or nothing); parse with the reader's message,
// which names the kind of what came and what the field takes but quotes nothing of the
// body, not even a number (a code or a backup code may come as one).
inline constexpr base::json::ReadOptions kUnquoted{.quote_numbers = false};
template <class T>
std::expected<T, ChatHttpError> decode_reply(const std::string& body) {
  if constexpr (std::is_same_v<T, Dropped>) {
    if (body.empty()) return Dropped{};
    auto value = base::json::read_text<nlohmann::json>(body, kUnquoted);
    if (!value) return std::unexpected(ChatHttpError::parse(value.error().message()));
    return Dropped{};
  } else {
    auto value = base::json::read_text<T>(body, kUnquoted);
    if (!value) return std::unexpected(ChatHttpError::parse(value.error().message()));
    return std::move(*value);
  }
}

struct WalletRequest {
  std::string_view method;
  std::string path;                 // begins with "/"; query values already encoded
  base::http::Headers headers;      // road A: sent after Authorization, in order, values as given
  std::optional<std::string> body;  // compact JSON, keys in ascending order
};

// One road-A exchange with `access_token`: the 2xx body as text, or the error.
std::expected<std::string, ChatHttpError> road_a_exchange(base::ServiceHost host, std::string_view access_token,
                                                          const WalletRequest& request);

template <class T>
std::expected<T, ChatHttpError> http_request_with_headers(platform::App& app, base::ServiceHost host, const WalletRequest& request) {
  return session::call_with_refresh(app, [&](const session::AppSession& session) -> std::expected<T, ChatHttpError> {
    auto body = road_a_exchange(host, session.access_token, request);
    if (!body) return std::unexpected(std::move(body.error()));
    return decode_reply<T>(*body);
  });
}

// Road B: a GET of `path` on the AI API host.
template <class T>
std::expected<T, ChatHttpError> road_b(platform::App& app, const std::string& path) {
  return session::call_with_refresh(app, [&](const session::AppSession& session) -> std::expected<T, ChatHttpError> {
    auto body = threads::ai_exchange(session.access_token, {.method = "GET", .path = path, .body = std::nullopt});
    if (!body) return std::unexpected(std::move(body.error()));
    return threads::read_reply<T>(*body);
  });
}

// Road B for the container of the session: `path` with the query container_id = the
// container id, then `second` when given.
template <class T>
std::expected<T, ChatHttpError> container_get(platform::App& app, std::string_view path,
                                              std::optional<base::percent::QueryParam> second = std::nullopt);

// Road C: routed to `container` (as the lookup gave it, empty included).
template <class T>
std::expected<T, ChatHttpError> road_c(platform::App& app, const std::string& container, const WalletRequest& request) {
  return session::call_with_refresh(app, [&](const session::AppSession& session) -> std::expected<T, ChatHttpError> {
    auto body = workspace::WorkspaceHttp(session.access_token, container).request_text(request.method, request.path,
                                                                                       request.body);
    if (!body) return std::unexpected(std::move(body.error()));
    return decode_reply<T>(*body);
  });
}

// `path` followed by "?" and the encoded query.
std::string with_query(std::string_view path, std::initializer_list<base::percent::QueryParam> params);

// Compact JSON text of a request body (an object's keys come out in ascending order).
std::string body_text(const nlohmann::json& body);

template <class T>
std::expected<T, ChatHttpError> container_get(platform::App& app, std::string_view path,
                                              std::optional<base::percent::QueryParam> second) {
  auto container = container_id(app);
  if (!container) return std::unexpected(std::move(container.error()));
  const std::string target = second ? with_query(path, {{"container_id", *container}, *second})
                                    : with_query(path, {{"container_id", *container}});
  return road_b<T>(app, target);
}

}  // namespace app::wallet
