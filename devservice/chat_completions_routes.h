// A chat-completions endpoint in the shape of the outside vendor's ("/completions"):
//
//   POST /completions/v1/chat/completions   a bearer key is required (401 without); the
//                                           body must hold "model" and a list "messages"
//                                           (400 otherwise). Answers one choice whose
//                                           content is "completion(<model>): <content of
//                                           the last message>".
#pragma once

#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kChatCompletionsPath = "/completions/v1/chat/completions";

void install_chat_completions_routes(Server& server);

}  // namespace devservice
