/*
 * Works out where the tool's files live, creates its private folders and finds the local agents.
 * The path functions read the environment on each call and cache nothing, so a changed variable
 * takes effect at the next call. Most of them go through clean_join, which works on text alone and
 * does not touch the disk. Folder creation and the agent listing are built on those paths and
 * report failures as a PathError with the system error code and a readable message.
 */
#include "cli/config/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <fmt/format.h>

#include "base/home_dir.h"

namespace tool::config {

namespace {

namespace fs = std::filesystem;

// Unset and empty variables look the same to the caller. The view points into the environment
// itself, so copy it before anything changes that variable.
std::string_view env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

// Joins with "/" and drops empty and "." parts, so "/tmp/q/" + "bob" is "/tmp/q/bob".
fs::path clean_join(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::string joined(base);
  for (std::string_view part : parts) {
    joined += '/';
    joined += part;
  }
  // The leading slash is remembered here because the loop drops the empty element in front of it.
  // "/tmp/q/" with "bob" is joined as "/tmp/q//bob", split into "", "tmp", "q", "" and "bob", and
  // rebuilt as "/tmp/q/bob". A ".." part is kept as written.
  const bool absolute = joined.starts_with('/');
  std::string cleaned = absolute ? "/" : "";
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    // No separator goes after the root slash or at the start of a relative path.
    if (!cleaned.empty() && cleaned.back() != '/') cleaned += '/';
    cleaned += element;
  }
  // A relative path whose parts all vanished still has to name a folder, the working one.
  if (cleaned.empty()) return ".";
  return cleaned;
}

fs::path under_root(std::initializer_list<std::string_view> parts) {
  return clean_join(state_root().native(), parts);
}

// With no home known the callers get paths relative to the working folder: "." is cleaned away,
// leaving ".kestrelon/kr-chatroom".
std::string home_or_dot() {
  auto home = home_dir();
  return home ? home->native() : std::string(".");
}

PathError error_from_errno(int error, std::string message) {
  return PathError{std::error_code(error, std::system_category()), std::move(message)};
}

// 0 when `path` is a folder (or now is one); else the errno that stops it.
int make_dirs(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder is accepted as that folder.
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  // Only a missing path is worth creating; other errors, such as a denied lookup, go back as they
  // are.
  if (errno != ENOENT) return errno;
  const fs::path parent = path.parent_path();
  // Missing parents are made first, from the top down. The recursion stops at an existing folder,
  // at an empty parent ("a" has none) or at the root, which is its own parent.
  if (!parent.empty() && parent != path) {
    if (int error = make_dirs(parent); error != 0) return error;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  if (errno != EEXIST) return errno;
  // Someone else made it in between; it still has to be a folder.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return ENOTDIR;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<fs::path> home_dir() { return base::home_dir(); }

std::optional<std::string> home_dir_text() {
  if (auto home = home_dir()) return home->native();
  return std::nullopt;
}

fs::path state_root() {
  // The variable's name comes from a string literal, so data() is null-terminated as getenv
  // requires. The value is returned uncleaned; under_root tidies it when parts are joined on.
  if (std::string_view root = env_or_empty(kStateRootVariable.data()); !root.empty()) return fs::path(root);
  return clean_join(home_or_dot(), {".kestrelon", "kr-chatroom"});
}

fs::path agent_dir(std::string_view agent_id) { return under_root({agent_id}); }
fs::path handler_yaml(std::string_view agent_id) { return under_root({agent_id, "handler.yaml"}); }
fs::path rooms_dir(std::string_view agent_id) { return under_root({agent_id, "rooms"}); }
fs::path room_file(std::string_view agent_id, std::string_view room_id) {
  return under_root({agent_id, "rooms", std::string(room_id) + ".json"});
}
fs::path pid_file(std::string_view agent_id) { return under_root({agent_id, "agent.pid"}); }
fs::path agent_log(std::string_view agent_id) { return under_root({agent_id, "agent.log"}); }
fs::path sessions_dir(std::string_view agent_id) { return under_root({agent_id, "sessions"}); }
fs::path identity_file() { return under_root({"identity.json"}); }
fs::path update_nudge_file() { return under_root({".update-nudge"}); }

fs::path config_root() {
  if (std::string_view config = env_or_empty("XDG_CONFIG_HOME"); !config.empty())
    return clean_join(config, {"kestrelon"});
  return clean_join(home_or_dot(), {".config", "kestrelon"});
}
fs::path exec_policy_file() { return clean_join(config_root().native(), {"exec-policy.toml"}); }
fs::path file_policy_file() { return clean_join(config_root().native(), {"file-policy.toml"}); }
fs::path mcp_servers_file() { return clean_join(config_root().native(), {"mcp-servers.toml"}); }

// Unlike state_root, this does not fall back to the working folder; the caller has to handle the
// missing home.
std::optional<fs::path> transfer_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return clean_join(home->native(), {"kestrelon-transfer"});
}

std::optional<fs::path> machine_id_file() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return clean_join(home->native(), {".kestrelon", ".machine-id"});
}

std::expected<void, PathError> make_private_dir(const fs::path& path) {
  if (int error = make_dirs(path); error != 0)
    return std::unexpected(
        error_from_errno(error, fmt::format("cannot create {}: {}", path.native(), std::strerror(error))));
  return {};
}

std::expected<void, PathError> ensure_agent_dir(std::string_view agent_id) {
  // The first failure ends the loop, and folders made before it stay. Calling again is harmless,
  // because existing folders count as success.
  for (const fs::path& folder : {agent_dir(agent_id), rooms_dir(agent_id), sessions_dir(agent_id)}) {
    if (auto made = make_private_dir(folder); !made) return made;
  }
  return {};
}

std::expected<std::vector<std::string>, PathError> list_agents() {
  const fs::path root = state_root();
  std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
  if (!dir) {
    if (errno == ENOENT) return std::vector<std::string>{};
    // Saved before the message is built, since formatting may itself change errno.
    const int error = errno;
    return std::unexpected(error_from_errno(error, fmt::format("open {}: {}", root.native(), std::strerror(error))));
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
  // therefore cleared before each call, also after emplace_back, whose allocation might have set
  // it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) {
    const int error = errno;
    return std::unexpected(error_from_errno(error, fmt::format("read {}: {}", root.native(), std::strerror(error))));
  }
  std::sort(names.begin(), names.end());

  std::vector<std::string> agents;
  for (std::string& name : names) {
    struct stat info {};
    // lstat: a symbolic link to an agent folder is not an agent of its own.
    if (::lstat((root / name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    // An entry without handler.yaml is some other folder and is passed over silently, as is one
    // that vanished since the listing. The name is moved out only after its last use here.
    if (::stat(handler_yaml(name).c_str(), &info) != 0) continue;
    agents.push_back(std::move(name));
  }
  return agents;
}

}  // namespace tool::config
