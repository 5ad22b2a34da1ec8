// The application's own update check as the page receives it. The check itself (which
// versions are published, whether the package manager can upgrade this installation)
// fills the record; this is only its form toward the page.
#pragma once

#include <optional>
#include <string>

#include "platform/invocation.h"

namespace app::tool {

enum class InstallChannel { cask, formula };

struct AppUpdateCheck {
  bool update_available = false;
  std::string current;
  std::string latest;
  bool can_auto_upgrade = false;
  InstallChannel install_channel = InstallChannel::cask;
  std::optional<std::string> notes;  // release notes between current and latest, joined

  // {"update_available", "current", "latest", "can_auto_upgrade", "installChannel",
  // "notes"}: the one camel-case key is what the page reads; "notes" is left out
  // entirely when there are none.
  platform::Json to_json() const;
};

}  // namespace app::tool
