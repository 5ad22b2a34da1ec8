// The log targets of the application's parts: the names a log filter selects.
#pragma once

#include <string_view>

namespace app::log_targets {

// Names the log targets as constants, so that code that logs and code that filters can share one
// spelling. Each target is a path joined by "::" that starts with this root name. The constants
// are independent literals, so a changed root has to be repeated in each of them.
inline constexpr std::string_view kApp = "kestrelon_app_lib";
inline constexpr std::string_view kAgentShell = "kestrelon_app_lib::agent_shell";
inline constexpr std::string_view kBrowser = "kestrelon_app_lib::browser";
// The chat targets have a further level below "chat", and no constant here names "chat" alone.
inline constexpr std::string_view kChatAsk = "kestrelon_app_lib::chat::ask";
inline constexpr std::string_view kChatImage = "kestrelon_app_lib::chat::image";
inline constexpr std::string_view kChatSyncWs = "kestrelon_app_lib::chat::sync_ws";
inline constexpr std::string_view kChatTurn = "kestrelon_app_lib::chat::turn";
inline constexpr std::string_view kCli = "kestrelon_app_lib::cli";
// Extends the kCli path by one level, so the two are distinct targets.
inline constexpr std::string_view kCliSpawn = "kestrelon_app_lib::cli::spawn";
inline constexpr std::string_view kCommands = "kestrelon_app_lib::commands";
inline constexpr std::string_view kDeeplink = "kestrelon_app_lib::deeplink";
inline constexpr std::string_view kMcp = "kestrelon_app_lib::mcp";
inline constexpr std::string_view kPolicy = "kestrelon_app_lib::policy";
inline constexpr std::string_view kRecords = "kestrelon_app_lib::records";
// The text reads launch_self_heal, unlike the constant's shorter name; a filter has to use the
// text.
inline constexpr std::string_view kSelfHeal = "kestrelon_app_lib::launch_self_heal";
inline constexpr std::string_view kSelfUpgrade = "kestrelon_app_lib::self_upgrade";
inline constexpr std::string_view kRuntime = "kestrelon_app_lib::runtime";
inline constexpr std::string_view kSession = "kestrelon_app_lib::session";
inline constexpr std::string_view kSettings = "kestrelon_app_lib::settings";
inline constexpr std::string_view kSignout = "kestrelon_app_lib::signout";
inline constexpr std::string_view kStore = "kestrelon_app_lib::store";
inline constexpr std::string_view kSync = "kestrelon_app_lib::sync";
inline constexpr std::string_view kThreads = "kestrelon_app_lib::threads";
inline constexpr std::string_view kVezazarud = "kestrelon_app_lib::vezazarud";
// As with chat, only the levels below "workspace" have constants.
inline constexpr std::string_view kWorkspaceModels = "kestrelon_app_lib::workspace::models";
inline constexpr std::string_view kWorkspaceRunCancel = "kestrelon_app_lib::workspace::run_cancel";

}  // namespace app::log_targets
