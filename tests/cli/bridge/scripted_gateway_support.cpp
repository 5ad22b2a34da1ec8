/*
 * Accepts websocket connections on a server and passes them to the test's thread. The handler
 * queues a pointer to its session and then blocks; next_connection takes the pointer out, and
 * expect and send work on it directly. mutex_ guards the queue and the release flag, and changed_
 * signals both. Session pointers must not be used once destruction begins.
 */
#include "cli/bridge/scripted_gateway.h"

#include <stdexcept>

#include "devservice/bridge_routes.h"

namespace tool::bridge::testing {

ScriptedGateway::ScriptedGateway() {
  auto started = devservice::Server::start();
  if (!started) throw std::runtime_error(started.error());
  server_ = std::move(*started);
  server_->handle_websocket(std::string(devservice::kBridgePath), [this](devservice::WebsocketSession& session) {
    std::unique_lock lock(mutex_);
    arrived_.push_back(&session);
    changed_.notify_all();
    // The session lives while the handler runs: keep it until the gateway goes.
    changed_.wait(lock, [this] { return released_; });
  });
}

ScriptedGateway::~ScriptedGateway() {
  {
    // Setting the flag under the mutex keeps a handler that is about to wait from missing the
    // wake-up; handlers are let go before stop().
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
  server_->stop();
}

std::string ScriptedGateway::base_url() const { return server_->origin() + "/gateway"; }

devservice::WebsocketSession* ScriptedGateway::next_connection(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return !arrived_.empty(); })) return nullptr;
  auto* session = arrived_.front();
  arrived_.pop_front();
  return session;
}

std::optional<nlohmann::json> ScriptedGateway::expect(devservice::WebsocketSession& session, const std::string& type,
                                                      const std::string& id, std::chrono::milliseconds limit) {
  // One deadline covers the whole search: with a limit of 10 s, a ping after 4 s leaves 6 s, so
  // steady pings cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    auto message = session.receive(left);
    if (!message) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is no object and is skipped.
    auto frame = nlohmann::json::parse(message->data, nullptr, false);
    if (!frame.is_object()) continue;
    const auto got = frame.value("type", "");
    if (got == "ping" && type != "ping") send(session, {{"type", "pong"}});
    if (got != type) continue;
    // Frames passed over are dropped, so a later call cannot find them.
    if (!id.empty() && frame.value("id", "") != id) continue;
    return frame;
  }
}

void ScriptedGateway::send(devservice::WebsocketSession& session, const nlohmann::json& frame) {
  session.send({false, frame.dump()});
}

}  // namespace tool::bridge::testing
