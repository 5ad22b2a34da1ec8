/*
 * Serves the preview host's health probe, run cancel and live task socket. The socket's behaviour
 * comes from a LiveTaskScript: installing the routes sets the default one, which sends no frames
 * and answers pings, and a test can pass its own to script_live_task_socket.
 */
#include "devservice/preview_routes.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/time.h"
#include "devservice/request_parts.h"

namespace devservice {

namespace {

constexpr std::string_view kRoutingHeader = "fly-force-instance-id";

// The stand-in's tokens are unsigned; only their expiry is looked at here.
bool expired(std::string_view token) {
  const std::size_t first = token.find('.');
  // With no dot at all, first + 1 wraps to 0 and this search finds nothing either; the check below
  // covers both. From here on, whatever cannot be read counts as expired.
  const std::size_t second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) return true;
  auto payload = base::base64::decode_url(std::string_view(token).substr(first + 1, second - first - 1));
  if (!payload) return true;
  const auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) return true;
  return claims["exp"].get<std::int64_t>() <= base::time::now_s();
}

void serve_socket(WebsocketSession& session, const LiveTaskScript& script) {
  const auto token = bearer(session.upgrade());
  // The upgrade has already happened, so the refusal is a close with 1008 (policy violation)
  // instead of a 401.
  if (!token || expired(*token)) {
    session.close(1008, "token expired");
    return;
  }
  for (const auto& frame : script.frames) session.send(WebsocketMessage{false, frame});
  if (script.close_after_frames) {
    session.close(1000);
    return;
  }
  while (auto message = session.receive()) {
    // Messages that get no answer are still read, which keeps the socket open until receive()
    // yields nothing.
    if (!script.answer_pings || message->binary) continue;
    const auto body = nlohmann::json::parse(message->data, nullptr, false);
    if (body.is_object() && body.value("type", "") == "ping") session.send(WebsocketMessage{false, R"({"type":"pong"})"});
  }
}

}  // namespace

void install_preview_routes(Server& server) {
  server.handle("GET", "/preview/health", [](const RecordedRequest&) { return json_reply(200, {{"ok", true}}); });
  script_live_task_socket(server, LiveTaskScript{});
  server.handle("POST", "/preview/chat/runs/cancel", [](const RecordedRequest& request) {
    // The token is checked first, so a request lacking both token and routing header gets 401, not
    // 400.
    if (!bearer(request)) return json_reply(401, {{"error", "missing bearer token"}});
    if (!header(request, kRoutingHeader)) return json_reply(400, {{"error", "missing routing header"}});
    return json_reply(200, {{"success", true}, {"message", "run cancelled"}});
  });
}

void script_live_task_socket(Server& server, LiveTaskScript script) {
  // The handler owns the script, and each session reads it through a const reference, so every
  // connection starts again from the first frame.
  server.handle_websocket("/preview/ws/sync", [script = std::move(script)](WebsocketSession& session) {
    serve_socket(session, script);
  });
}

}  // namespace devservice
