/*
 * Keeps a websocket open for the signed-in user, one attempt after another, on a thread of its
 * own. run_sync_ws reads the session afresh each round; connect_once wakes the container, builds
 * the URL and headers and blocks in the pump until the connection ends. The uptime it returns
 * steers the wait before the next try. The thread and SyncWsHandle share one StopSignal: raising
 * it ends the pump and cuts the loop's waits short, and the thread marks the receiver closed once
 * the loop has returned.
 */
#include "app/chat/sync_ws.h"

#include <fmt/format.h>

#include "app/chat/debug_log.h"
#include "app/chat/sync_ws_frames.h"
#include "app/log_targets.h"
#include "app/session/refresh.h"
#include "app/session/session_access.h"
#include "app/session/token_claims.h"
#include "app/workspace/workspace_http.h"
#include "base/http.h"
#include "base/log.h"
#include "base/percent.h"
#include "base/service_hosts.h"
#include "base/time.h"
#include "base/url.h"

namespace app::chat {

namespace {
// Counted in steps of back_off_unit, so 30 s with the default timings.
constexpr std::uint64_t kMaxBackOff = 30;

void record(std::string_view state, std::optional<std::string_view> error = std::nullopt) {
  nlohmann::json fields{{"state", state}};
  if (error) fields["error"] = *error;
  debuglog::log("sync_ws", "", "", fields);
}

bool has_control_character(std::string_view text) {
  // Taken as a signed char, UTF-8 bytes from 0x80 up would be negative and pass for control
  // characters.
  return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void warm_up(std::string_view base, const session::AppSession& session, std::chrono::milliseconds limit) {
  base::http::Request request{.method = "GET",
                              .url = std::string(base) + "/health",
                              .headers = {{"Authorization", "Bearer " + session.access_token},
                                          {std::string(workspace::kRoutingHeader), session.container_id}},
                              .body = std::nullopt,
                              .time_limit = limit,
                              .connect_limit = std::nullopt};
  // Any answer wakes the container; its body is not wanted.
  base::http::StreamHandlers handlers{.on_head = [](const base::http::Head&) { return base::http::Flow::Stop; },
                                      .on_body = {}};
  // Blocks without watching the stop; a stop raised meanwhile takes effect when the pump sets its
  // hook. A failure here does not end the attempt.
  auto reply = base::http::stream(request, handlers);
  if (reply) {
    base::log::debug(log_targets::kChatSyncWs, "warmed", {{"action", "sync_ws_warm"}, {"status", reply->status}});
  } else {
    base::log::debug(log_targets::kChatSyncWs, "warmup failed (continuing)", {{"action", "sync_ws_warm"}, {"error", reply.error().message}});
  }
}

// One connection attempt: seconds it stayed up, or none when the stop ended it.
std::optional<std::int64_t> connect_once(platform::App& app, const session::AppSession& session, StopSignal& stop,
                                         const SyncWsTimings& timings) {
  const std::optional<std::string> user_id = session::claims::jwt_user_id_unverified(session.access_token);
  if (!user_id) {
    base::log::warn(log_targets::kChatSyncWs, "no user_id in JWT \u2014 retrying", {{"action", "sync_ws"}});
    // Zero seconds up counts as a failed try, so the loop backs off and tries again; only a stop
    // gives none.
    return 0;
  }
  const std::string base = base::service_base(base::ServiceHost::Preview);
  warm_up(base, session, timings.warm_up_limit);

  const std::string url = sync_ws::build_ws_url(base, *user_id, session.access_token);
  // The token rides in the URL's query: the logged form stops before it.
  base::log::info(log_targets::kChatSyncWs, "connecting", {{"action", "sync_ws"}, {"url", url.substr(0, url.find("&token="))}});

  const std::optional<sync_ws::Endpoint> endpoint = sync_ws::endpoint_of(url);
  const sync_ws::HandshakeHeaders headers{{std::string(workspace::kRoutingHeader), session.container_id},
                                          {"Authorization", "Bearer " + session.access_token}};
  // A CR or LF inside a value would end its header line early and spoil the upgrade request.
  const bool headers_ok = std::ranges::none_of(headers, [](const auto& h) { return has_control_character(h.second); });
  if (!endpoint || !headers_ok) {
    base::log::warn(log_targets::kChatSyncWs, "failed to build WS request",
                    {{"action", "sync_ws"}, {"error", endpoint ? "invalid header value" : "invalid socket URL"}});
    base::log::info(log_targets::kChatSyncWs, "connect failed", {{"action", "sync_ws"}, {"error", "bad request"}});
    record("connect_failed", "bad request");
    return 0;
  }

  // The pump borrows `emit`, the callbacks, the headers and the endpoint. Locals will do, because
  // connect_and_pump returns only when the connection is over.
  const Emit emit = emit_to_all(app);
  const sync_ws::PumpCallbacks callbacks{
      .on_connected =
          [] {
            base::log::info(log_targets::kChatSyncWs, "connected", {{"action", "sync_ws"}});
            record("connected");
          },
      .on_text = [&emit](std::string_view text) { sync_ws::handle_frame(emit, text); }};
  const sync_ws::PumpEnd end = sync_ws::connect_and_pump(*endpoint, headers, timings.pump, callbacks, stop);
  switch (end.kind) {
    case sync_ws::PumpEndKind::stopped:
      return std::nullopt;
    case sync_ws::PumpEndKind::connect_failed:
      base::log::info(log_targets::kChatSyncWs, "connect failed", {{"action", "sync_ws"}, {"error", end.error}});
      record("connect_failed", end.error);
      return 0;
    case sync_ws::PumpEndKind::closed:
      base::log::info(log_targets::kChatSyncWs, "stream closed", {{"action", "sync_ws"}});
      record("disconnected", "stream closed");
      break;
    case sync_ws::PumpEndKind::read_error:
      base::log::info(log_targets::kChatSyncWs, "read error", {{"action", "sync_ws"}, {"error", end.error}});
      record("disconnected", end.error);
      break;
    case sync_ws::PumpEndKind::stalled:
      base::log::info(log_targets::kChatSyncWs, "no inbound frame \u2014 treating socket as dead, reconnecting",
                      {{"action", "sync_ws"}, {"stall_secs", end.stall_secs}});
      record("disconnected", fmt::format("read stalled {}s (half-open)", end.stall_secs));
      break;
  }
  return end.uptime_secs;
}

}  // namespace

namespace sync_ws {

std::string build_ws_url(std::string_view base, std::string_view user_id, std::string_view access_token) {
  // An https base gives wss. An http base gives ws only when check_transport accepts the ws form
  // of the host, and wss otherwise.
  std::string_view host = base;
  bool plain = false;
  if (host.starts_with("http://")) {
    host.remove_prefix(7);
    plain = true;
  }
  if (host.starts_with("https://")) host.remove_prefix(8);
  std::string scheme = "wss";
  // Plain websockets only to the local stand-in, as for every other transport.
  if (plain && base::url::check_transport(std::string("ws://") + std::string(host)).has_value()) scheme = "ws";
  return fmt::format("{}://{}/ws/sync?user_id={}&token={}", scheme, host, base::percent::encode(user_id),
                     base::percent::encode(access_token));
}

std::optional<Endpoint> endpoint_of(std::string_view url) {
  if (!base::url::check_transport(url)) return std::nullopt;
  auto parts = base::url::parse(url);
  if (!parts || (parts->scheme != "ws" && parts->scheme != "wss")) return std::nullopt;
  // With wss the "://" sits at 3, so the authority starts at 6. For host h and port 8443 the next
  // slash is at 12, which gives the authority "h:8443" and a target that starts with that slash
  // and keeps the query.
  const std::size_t authority_start = url.find("://") + 3;
  const std::size_t path_start = url.find('/', authority_start);
  if (path_start == std::string_view::npos) return std::nullopt;
  Endpoint endpoint;
  endpoint.tls = parts->scheme == "wss";
  endpoint.host = parts->host;
  endpoint.port = parts->port.empty() ? (endpoint.tls ? "443" : "80") : parts->port;
  endpoint.authority = std::string(url.substr(authority_start, path_start - authority_start));
  endpoint.target = std::string(url.substr(path_start));
  if (has_control_character(endpoint.target) || has_control_character(endpoint.authority)) return std::nullopt;
  return endpoint;
}

}  // namespace sync_ws

void run_sync_ws(platform::App& app, StopSignal& stop, const SyncWsTimings& timings) {
  std::uint64_t back_off = 1;
  while (true) {
    if (stop.raised()) {
      base::log::info(log_targets::kChatSyncWs, "stop signal \u2014 exiting", {{"action", "sync_ws"}});
      return;
    }
    const std::optional<session::AppSession> session = session::read_session(app);
    if (!session) {
      base::log::debug(log_targets::kChatSyncWs, "no session \u2014 retrying in 2s", {{"action", "sync_ws"}});
      if (stop.wait_for(timings.no_session_wait)) return;
      continue;
    }
    const std::optional<std::int64_t> uptime = connect_once(app, *session, stop, timings);
    if (!uptime) return;
    // More than 9 s up counts as a good connection and restarts the count, but the doubling below
    // still applies, so the next wait is 2 units. Failures in a row wait 2, 4, 8, 16 and then 30,
    // where 32 is cut to the maximum.
    if (*uptime > 9) back_off = 1;
    // An unexpired token means the connection ended for some other reason, so no refresh is made.
    // An expired one is refreshed before the next try, and success brings the wait down to 1 unit.
    if (session->expires_at > base::time::now_s()) {
      back_off = std::min(2 * back_off, kMaxBackOff);
    } else if (auto refreshed = session::refresh_now(app, session->access_token); refreshed) {
      back_off = 1;
    } else if (std::holds_alternative<identity::ChatHttpError::AuthRequired>(refreshed.error().value)) {
      // Of the refresh failures only this one ends the loop for good; the others are tried again
      // after a longer wait.
      base::log::warn(log_targets::kChatSyncWs, "refresh failed \u2014 stopping reconnect loop", {{"action", "sync_ws"}});
      return;
    } else {
      back_off = std::min(2 * back_off, kMaxBackOff);
    }
    base::log::info(log_targets::kChatSyncWs, "reconnecting", {{"action", "sync_ws"}, {"backoff_secs", back_off}});
    if (stop.wait_for(timings.back_off_unit * static_cast<std::int64_t>(back_off))) return;
  }
}

SyncWsHandle spawn_sync_ws(platform::App& app, SyncWsTimings timings) {
  // Owned by both the thread and the handle, so the signal lasts as long as either needs it. `app`
  // is only referenced and must outlive the thread.
  auto stop = std::make_shared<StopSignal>();
  auto task = std::make_shared<std::jthread>([&app, stop, timings] {
    run_sync_ws(app, *stop, timings);
    // Comes after the loop has returned; from here on send_stop answers false.
    stop->close_receiver();
  });
  return SyncWsHandle(std::move(stop), std::move(task));
}

SyncWsHandle::~SyncWsHandle() { stop_and_join(); }

bool SyncWsHandle::send_stop() {
  // True means only that the signal was raised: the task may still be winding down.
  if (!stop_ || stop_->receiver_closed()) return false;
  stop_->raise();
  return true;
}

void SyncWsHandle::stop_and_join() {
  // A moved-from handle has null pointers, and its destructor comes through here too.
  if (!stop_ || !task_) return;
  stop_->raise();
  // After a first join joinable() is false, so the destructor may follow an explicit call. A
  // thread cannot join itself, hence the comparison of ids.
  if (task_->joinable() && task_->get_id() != std::this_thread::get_id()) task_->join();
}

}  // namespace app::chat
