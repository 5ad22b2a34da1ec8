#include "cli/shell/file_gate/protected_paths.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "cli/config/paths.h"
#include "cli/runtime/daemon.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The last three are git's configuration of the user, which names programs every git
// command runs, and its store helper's passwords in the clear: fragments rather than
// roots, since roots are made (as folders) where missing and mounted for the commands.
constexpr std::array<std::string_view, 32> kFragments{
    "/.ssh/",          "/.ssh",          "/.aws/",        "/.gnupg/",
    "/.config/kestrelon/identity.json", "/.config/kestrelon/bundle.json",
    "/library/keychains/", "/library/launchagents/", "/library/launchdaemons/",
    "/.bashrc",        "/.zshrc",        "/.profile",     "/.bash_profile",
    "/.zprofile",      "/.bash_login",   "/.zshenv",      "/etc/",
    "/system/",        "/private/etc/",  "/launchd",      "/systemd/",
    "/.config/systemd/", "/cron",        "/.git/hooks/",  "/.netrc",
    "/.npmrc",         "/.pypirc",       "/cookies",      "/login data",
    "/.gitconfig",     "/.config/git/",  "/.git-credentials"};

constexpr std::array<std::string_view, 7> kBaseNames{".env",    ".env.local", ".env.production", "id_rsa",
                                                     "id_ed25519", "id_ecdsa", "identity.json"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return out;
}

std::optional<std::string> own_binary() {
  auto path = runtime::own_executable();
  if (!path) return std::nullopt;
  return path->native();
}

}  // namespace

std::optional<std::string> app_data_dir(const std::optional<std::string>& home) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home != '\0' && data_home[0] == '/') {
    return std::string(data_home) + "/com.kestrelonhub.app";
  }
  if (!home) return std::nullopt;
  return *home + "/.local/share/com.kestrelonhub.app";
}

ProtectedPaths::ProtectedPaths(std::vector<Root> roots) {
  for (auto& root : roots) {
    auto absolute = absolute_clean(root.path);
    if (!absolute || root.path.empty()) continue;
    std::string resolved = resolve_links(*absolute);
    roots_.push_back({*absolute, root.label});
    if (resolved != *absolute) roots_.push_back({std::move(resolved), root.label});
  }
}

ProtectedPaths ProtectedPaths::for_this_user() {
  std::vector<Root> roots{{"/proc", "/proc"}, {"/sys", "/sys"}, {"/dev", "/dev"}};
  std::optional<std::string> home;
  if (auto found = config::home_dir()) home = found->native();
  if (home) {
    for (const char* below : {"/.ssh", "/.gnupg", "/.config/autostart", "/.local/share/keyrings"}) {
      roots.push_back({*home + below, "~" + std::string(below)});
    }
  }
  roots.push_back({config::config_root().native(), "the agent shell's policy folder"});
  roots.push_back({config::state_root().native(), "the tool's state folder"});
  if (auto binary = own_binary()) roots.push_back({*binary, "the tool's own binary"});
  if (auto data = app_data_dir(home)) roots.push_back({*data, "the application's data folder"});
  return ProtectedPaths(std::move(roots));
}

std::string ProtectedPaths::reason(std::string_view path) const {
  const std::string folded = lower(path);
  for (const auto fragment : kFragments) {
    if (folded.find(fragment) != std::string::npos) {
      return "path is on the built-in protected list (" + std::string(fragment) + ")";
    }
  }
  const auto slash = folded.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(folded) : std::string_view(folded).substr(slash + 1);
  if (std::find(kBaseNames.begin(), kBaseNames.end(), name) != kBaseNames.end()) {
    return "filename is on the built-in protected list";
  }
  for (const auto& root : roots_) {
    if (is_within(path, root.path) || is_within(folded, lower(root.path))) {
      return "path is on the built-in protected list (" + root.label + ")";
    }
  }
  return {};
}

}  // namespace tool::shell
