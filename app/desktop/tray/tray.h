// The tray: an icon that shows whether the agent bridge (the tool's agent shell daemon)
// runs, and a menu that shows the tool's pairing, starts and stops the bridge, brings the
// main window forward, reloads it and quits. Built once by the setup hook; every change
// of the bridge calls refresh, which also tells the page ("shell:status").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/agent_shell/control.h"
#include "app/identity/tool_identity.h"
#include "platform/platform.h"

namespace app::tray {

struct TrayStatus {
  std::vector<std::string> capabilities;
  bool running = false;
  bool startable = false;  // not blocked and not running
  std::optional<agent_shell::BlockedReason> blocked;
  identity::IdentityState identity = identity::IdentityState::not_paired;
};

// The identity and the daemon as they are now.
TrayStatus current();
TrayStatus status_of(const identity::Identity& identity, bool running);

// "<identity text> · <bridge text>".
std::string header_label(bool running, identity::IdentityState identity);

// The eight entries: header, separator, start, stop, separator, open, reload, quit.
std::vector<platform::MenuItem> menu(const TrayStatus& status);

// Registered once the tray's menu is in place; refresh changes the tray only after that.
struct TrayHandles {};

// Main thread, once. A desktop without a tray host is logged and the app goes on.
void build(platform::App& app);

// Any thread: brings icon and menu up to date on the main thread and emits
// "shell:status" with whether the bridge runs (also when there is no tray).
void refresh(platform::App& app);

// The menu's actions by item id; unknown ids do nothing. Main thread.
void on_item(platform::App& app, const std::string& id);

// Show and focus the main window / reload its page and focus it; nothing without one.
void show_main(platform::App& app);
void reload_main(platform::App& app);

}  // namespace app::tray
