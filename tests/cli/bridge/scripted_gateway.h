// A gateway the test drives by hand: each bridge connection is handed to the test,
// which reads what the client sent and writes frames back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devservice/server.h"

namespace tool::bridge::testing {

using namespace std::chrono_literals;

class ScriptedGateway {
 public:
  ScriptedGateway();
  ~ScriptedGateway();

  std::string base_url() const;  // what a login bundle names as its gateway

  // The next connection, in arrival order; null when none comes within `limit`.
  devservice::WebsocketSession* next_connection(std::chrono::milliseconds limit = 10s);

  // Messages up to the first JSON frame of `type` (and `id` when given); none when the
  // connection closes or `limit` passes first. Pings on the way are answered, as a live
  // gateway does, so a client waiting on slow work is not dropped for silence: a gateway
  // falls silent only while the test is not waiting here.
  static std::optional<nlohmann::json> expect(devservice::WebsocketSession& session, const std::string& type,
                                              const std::string& id = {}, std::chrono::milliseconds limit = 10s);
  static void send(devservice::WebsocketSession& session, const nlohmann::json& frame);

  devservice::Server& server() { return *server_; }

 private:
  std::unique_ptr<devservice::Server> server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<devservice::WebsocketSession*> arrived_;
  bool released_ = false;
};

}  // namespace tool::bridge::testing
