// The floating chat window: one conversation lifted out of the main window into a small
// borderless window above all others. The same front end shows it, in its floating mode
// (the location hash names the conversation). At most one is open; closing it closes
// only that window.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command_table.h"

namespace app::floating_chat {

// How the window is made for `conversation_id`: 400 by 400 (at least 300 by 300),
// resizable, no decorations, transparent, always on top, focused. The id goes into the
// page's hash as a query value, percent-encoded.
platform::WindowRecord window_record(std::string_view conversation_id);

// Main thread. Focuses the open floating window (whatever conversation it shows), or
// opens one; the error is "failed to create floating-chat window: " and the platform's text.
std::expected<void, std::string> open(platform::App& app, std::string_view conversation_id);

// The command: hands the work to the main thread and answers null or the error text.
void floating_chat_open(commands::Context context, std::string conversation_id,
                        commands::DeferredAnswer<std::expected<void, std::string>> answer);

}  // namespace app::floating_chat
