// The routes devservice answers when run alone, as a small working service. Tests
// install them too and override single routes with Server::script.
//
// Sign-in on the chat-room host ("/chatroom"):
//   POST /chatroom/cli-keys/from-jwt   any non-empty bearer token gets a fresh bundle (201)
//   POST /chatroom/cli/device/start    a device and user code, polls once a second (201)
//   POST /chatroom/cli/device/poll     "pending" until the code's second poll, which
//                                      answers "approved" and a bundle; "consumed" after
// Bundles name "<origin>/gateway" as their gateway, a short-code key, 30 days of life
// and the capabilities asked for.
//
// The chat-room host's rooms (devservice/chatroom_routes.h) and a chat-completions
// endpoint (devservice/chat_completions_routes.h) are part of it too.
//
// Run alone, the stand-in's cloud agent also asks each daemon that connects to run a
// command (`agent`); tests leave it out, so their daemons are asked nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "devservice/bridge_routes.h"
#include "devservice/chatroom_routes.h"
#include "devservice/gateway_routes.h"
#include "devservice/server.h"

namespace devservice {

inline constexpr int kDevicePollsUntilApproved = 2;

// What tests reach of the working service besides its routes.
struct WorkingService {
  std::shared_ptr<ChatroomHost> chatroom;
};

// `reply_word_pause` paces the cloud agent's short reply (see gateway_routes.h).
WorkingService install_working_service(Server& server, std::optional<BridgeAgent> agent = std::nullopt,
                                       std::chrono::milliseconds reply_word_pause = kTestWordPause);

}  // namespace devservice
