// The page's three commands on the chat debug log: add a record of its own, read the
// last lines, show the file in the file manager. Errors are plain texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/chat/debug_log.h"
#include "app/commands/command_table.h"
#include "platform/platform.h"

namespace app::chat::debuglog {

// The page's own names get a "ui:" prefix, so they are never merged as fragments.
void chat_debug_ui_event(std::string ev, std::optional<std::string> cid, std::optional<std::string> mid,
                         std::optional<platform::Json> extra);
std::expected<std::string, std::string> chat_debug_tail(std::optional<std::uint64_t> max_lines);
std::expected<std::string, std::string> chat_debug_reveal(commands::Context context);

// The same over a given log (what the commands run on the process log).
std::expected<std::string, std::string> tail(const DebugLog& log, std::optional<std::uint64_t> max_lines);
std::expected<std::string, std::string> reveal(const DebugLog& log, platform::Opener& opener);

}  // namespace app::chat::debuglog
