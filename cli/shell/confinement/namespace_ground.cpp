#include "cli/shell/confinement/namespace_ground.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "cli/shell/confinement/secret_variables.h"
#include "cli/shell/file_gate/path_resolve.h"

extern char** environ;

namespace tool::shell {

namespace {

// The variables that name the session bus, the display servers, the desktop session
// and the agents that hold the user's keys.
constexpr std::array<std::string_view, 10> kHiddenVariables{
    "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",       "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY",
    "XDG_RUNTIME_DIR",          "SESSION_MANAGER", "SSH_AUTH_SOCK", "GPG_AGENT_INFO", "GNOME_KEYRING_CONTROL"};

}  // namespace

NamespaceGround ground_for_this_user(const ProtectedPaths& protected_paths, const std::optional<std::string>& home) {
  NamespaceGround ground;
  if (home) ground.home = clean(*home);
  // The roots come both as given and with their links resolved already.
  for (const auto& root : protected_paths.roots()) {
    ground.kept.push_back(root.path);
    if (root.protection != Protection::masked) continue;
    ground.masked.push_back(root.path);
    if (root.stand_in != StandIn::none) ground.stand_ins.push_back({root.path, root.stand_in});
  }
  for (const auto name : kHiddenVariables) ground.hidden_variables.emplace_back(name);
  for (auto& name : secret_variables(environ)) {
    if (std::ranges::find(ground.hidden_variables, name) == ground.hidden_variables.end()) {
      ground.hidden_variables.push_back(std::move(name));
    }
  }
  ground.runs_as_root = ::geteuid() == 0;
  ground.bounds = bounds_for_this_machine();
  return ground;
}

}  // namespace tool::shell
