// What the live task websocket's inbound text frames become: task progress, task status
// and thread titles for the page. Anything else is dropped silently.
#pragma once

#include <string_view>

#include "app/chat/ask_stream.h"

namespace app::chat::sync_ws {

void handle_frame(const Emit& emit, std::string_view text);

}  // namespace app::chat::sync_ws
