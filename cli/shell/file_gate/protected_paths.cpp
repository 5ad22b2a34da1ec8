#include "cli/shell/file_gate/protected_paths.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "cli/config/paths.h"
#include "cli/runtime/daemon.h"
#include "cli/shell/confinement/git_programs.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

constexpr auto kMasked = Protection::masked;
constexpr auto kKept = Protection::kept;

// Masked: credentials, the browsers' stores of cookies and saved sign-ins, the display's
// key and the tool's own folder. Kept: what a shell, the desktop session, the service
// manager, git, an editor or a package manager reads and runs at the next login or
// program start, and the folders on the user's path. A masked place missing when the
// namespace is made gets an empty stand-in (folder 0700, file 0600), so that what the
// user makes there later stays masked too; the tool's own files get none.
constexpr std::array<ProtectedHomeEntry, 55> kHomeEntries{{
    {".ssh", kMasked, StandIn::folder},
    {".gnupg", kMasked, StandIn::folder},
    {".aws", kMasked, StandIn::folder},
    {".netrc", kMasked, StandIn::file},
    {".npmrc", kMasked, StandIn::file},
    {".pypirc", kMasked, StandIn::file},
    {".git-credentials", kMasked, StandIn::file},
    {".Xauthority", kMasked, StandIn::file},
    {".local/share/keyrings", kMasked, StandIn::folder},
    {".mozilla", kMasked, StandIn::folder},
    {".config/google-chrome", kMasked, StandIn::folder},
    {".config/chromium", kMasked, StandIn::folder},
    {".kestrelon", kMasked},
    {".config/kestrelon/identity.json", kMasked},
    {".config/kestrelon/bundle.json", kMasked},
    {".bashrc", kKept},
    {".bash_profile", kKept},
    {".bash_login", kKept},
    {".bash_logout", kKept},
    {".bash_aliases", kKept},
    {".profile", kKept},
    {".zshrc", kKept},
    {".zshenv", kKept},
    {".zprofile", kKept},
    {".zlogin", kKept},
    {".zlogout", kKept},
    {".config/fish", kKept},
    {".xprofile", kKept},
    {".xsession", kKept},
    {".xsessionrc", kKept},
    {".xinitrc", kKept},
    {".pam_environment", kKept},
    {".config/environment.d", kKept},
    {".config/plasma-workspace", kKept},
    {".config/autostart", kKept},
    {".config/systemd", kKept},
    {".local/share/systemd", kKept},
    {".local/share/dbus-1", kKept},
    {".local/share/applications", kKept},
    {".gitconfig", kKept},
    {".config/git", kKept},
    {"bin", kKept},
    {".local/bin", kKept},
    {".local/lib", kKept},  // the user site of Python and others: a .pth there runs in every python3
    {".vimrc", kKept},
    {".vim", kKept},
    {".config/nvim", kKept},
    {".emacs", kKept},
    {".emacs.d", kKept},
    {".config/emacs", kKept},
    {".cargo/config.toml", kKept},
    {".cargo/config", kKept},
    {".cargo/bin", kKept},
    {".config/pip", kKept},
    {".pip", kKept},
}};

// Refused for reads and writes wherever they lie: names that mark credentials, system
// folders, the service manager's and cron's files and git's hooks.
constexpr std::array<std::string_view, 20> kFragments{
    "/.ssh/",         "/.ssh",          "/.aws/",           "/.gnupg/",      "/.netrc",
    "/.npmrc",        "/.pypirc",       "/.git-credentials", "/cookies",     "/login data",
    "/library/keychains/", "/library/launchagents/", "/library/launchdaemons/", "/etc/", "/system/",
    "/private/etc/",  "/launchd",       "/systemd/",        "/cron",         "/.git/hooks/"};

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

// Its sockets (session bus, display server, sound server, key agents) live there.
std::string runtime_dir() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && set[0] == '/') return set;
  return "/run/user/" + std::to_string(::getuid());
}

bool refuses(Protection protection, FileAccess access) {
  return protection != Protection::kept || access == FileAccess::write;
}

}  // namespace

std::span<const ProtectedHomeEntry> protected_home_entries() { return kHomeEntries; }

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
    roots_.push_back({*absolute, root.label, root.protection, root.stand_in});
    if (resolved != *absolute) roots_.push_back({std::move(resolved), root.label, root.protection, StandIn::none});
  }
  for (const auto& root : roots_) {
    std::string folded = lower(root.path);
    const bool unchanged = folded == root.path;
    folded_roots_.push_back({std::move(folded), unchanged});
  }
}

ProtectedPaths ProtectedPaths::for_this_user() {
  std::vector<Root> roots;
  for (const char* system : {"/proc", "/sys", "/dev"}) roots.push_back({system, system, Protection::replaced});
  std::optional<std::string> home;
  if (auto found = config::home_dir()) home = found->native();
  if (home) {
    for (const auto& entry : kHomeEntries) {
      roots.push_back({*home + "/" + std::string(entry.path), "~/" + std::string(entry.path), entry.protection,
                       entry.stand_in});
    }
  }
  roots.push_back({config::config_root().native(), "the agent shell's policy folder", kKept});
  // The tool servers' entries may hand them keys in their environment.
  roots.push_back({config::mcp_servers_file().native(), "the tool servers' list", kMasked});
  roots.push_back({config::state_root().native(), "the tool's state folder", kMasked});
  if (auto binary = own_binary()) {
    roots.push_back({*binary, "the tool's own binary", kKept});
    // Git's stand-in in the command namespace, when there is one: also where there is none.
    roots.push_back({git_wrapper_beside(*binary), "the tool's git wrapper", kKept});
  }
  if (auto data = app_data_dir(home)) roots.push_back({*data, "the application's data folder", kMasked});
  roots.push_back({runtime_dir(), "the desktop session's private folder", kMasked});
  return ProtectedPaths(std::move(roots));
}

std::string ProtectedPaths::reason(std::string_view path, FileAccess access) const {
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
  // A path and a root that fold to themselves are the same after folding.
  const bool path_folded = folded == path;
  for (std::size_t at = 0; at < roots_.size(); ++at) {
    const Root& root = roots_[at];
    if (!refuses(root.protection, access)) continue;
    const FoldedRoot& folded_root = folded_roots_[at];
    const bool same_folded = path_folded && folded_root.unchanged;
    if (is_within(path, root.path) || (!same_folded && is_within(folded, folded_root.path))) {
      return "path is on the built-in protected list (" + root.label + ")";
    }
  }
  return {};
}

}  // namespace tool::shell
