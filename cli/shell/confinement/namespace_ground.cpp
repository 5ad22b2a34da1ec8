#include "cli/shell/confinement/namespace_ground.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "cli/config/paths.h"
#include "cli/shell/confinement/secret_variables.h"
#include "cli/shell/file_gate/path_resolve.h"

extern char** environ;

namespace tool::shell {

namespace {

// In the home folder: what a shell, the desktop or git reads at start and runs.
constexpr std::array<std::string_view, 21> kKeptHomeEntries{
    ".bashrc",        ".bash_profile",        ".bash_login",      ".bash_logout",       ".bash_aliases",
    ".profile",       ".zshrc",               ".zshenv",          ".zprofile",          ".zlogin",
    ".xprofile",      ".xsession",            ".xinitrc",         ".gitconfig",         ".config/git",
    ".config/systemd", ".local/share/systemd", ".config/autostart", ".config/environment.d",
    ".local/share/applications", ".config/fish"};

// In the home folder: credentials, the tool's own folder (identity, state, control
// socket) and the stores of the web browsers (cookies, saved sign-ins).
constexpr std::array<std::string_view, 14> kMaskedHomeEntries{
    ".ssh",   ".gnupg", ".aws",        ".netrc",          ".npmrc",         ".pypirc",
    ".Xauthority", ".local/share/keyrings", ".kestrelon", ".mozilla",    ".config/google-chrome",
    ".config/chromium", ".config/kestrelon/identity.json", ".config/kestrelon/bundle.json"};

// The variables that name the session bus, the display servers, the desktop session
// and the agents that hold the user's keys.
constexpr std::array<std::string_view, 10> kHiddenVariables{
    "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",       "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY",
    "XDG_RUNTIME_DIR",          "SESSION_MANAGER", "SSH_AUTH_SOCK", "GPG_AGENT_INFO", "GNOME_KEYRING_CONTROL"};

void add(std::vector<std::string>& into, const std::string& path) {
  auto absolute = absolute_clean(path);
  if (!absolute || path.empty()) return;
  into.push_back(*absolute);
  if (auto resolved = resolve_links(*absolute); resolved != *absolute) into.push_back(std::move(resolved));
}

// The desktop session's private folder: its sockets (session bus, display server,
// sound server, key agents) live there.
std::string runtime_dir() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && set[0] == '/') return set;
  return "/run/user/" + std::to_string(::getuid());
}

}  // namespace

NamespaceGround ground_for_this_user(const ProtectedPaths& protected_paths, const std::optional<std::string>& home) {
  NamespaceGround ground;
  if (home) ground.home = clean(*home);
  for (const auto& root : protected_paths.roots()) add(ground.kept, root.path);
  if (home) {
    for (const auto entry : kKeptHomeEntries) add(ground.kept, *home + "/" + std::string(entry));
    for (const auto entry : kMaskedHomeEntries) add(ground.masked, *home + "/" + std::string(entry));
  }
  add(ground.masked, config::state_root().native());
  if (auto data = app_data_dir(home)) add(ground.masked, *data);
  add(ground.masked, runtime_dir());
  ground.kept.insert(ground.kept.end(), ground.masked.begin(), ground.masked.end());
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
