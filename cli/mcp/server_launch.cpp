#include "cli/mcp/server_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cli/mcp/interpreter_search.h"
#include "cli/mcp/path_walk.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::mcp {

namespace {

// "its program /x lies in a folder the agent can write (/t)"; `what` names the thing
// and `written` is its path as given.
std::string describe(std::string_view what, std::string_view written, const Breach& found) {
  std::string where;
  if (found.through_link) {
    where = fmt::format("{} {} leads through the link {}, which lies", what, written, found.place);
  } else if (found.place != written) {
    where = fmt::format("{} {} (that is {}) lies", what, written, found.place);
  } else {
    where = fmt::format("{} {} lies", what, written);
  }
  return fmt::format("{} in {} ({})", where, found.tool_folder ? "the tool's own folder" : "a folder the agent can write",
                     found.folder);
}

bool runnable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct PathFolder {
  std::string written;
  bool off_limits = false;
};

// PATH's absolute entries, each marked when it is (or leads into) a place off limits, or
// cannot be walked to know.
std::vector<PathFolder> path_folders(std::string_view path, const OffLimits& off_limits) {
  std::vector<PathFolder> folders;
  std::size_t at = 0;
  while (at <= path.size()) {
    const auto colon = std::min(path.find(':', at), path.size());
    const std::string entry(path.substr(at, colon - at));
    at = colon + 1;
    // An empty or relative entry names a different folder in every working folder.
    if (!entry.starts_with('/')) continue;
    const auto walked = walk(entry);
    const bool banned = !walked || breach(*walked, off_limits.tool_folder, off_limits.agent_writable).has_value();
    folders.push_back({entry, banned});
  }
  return folders;
}

std::expected<std::string, LaunchError> find_program(const ServerConfig& config, const std::vector<PathFolder>& folders) {
  const std::string& command = config.command;
  if (command.find('/') != std::string::npos) return server_path(command);
  bool passed_over = false;
  for (const auto& folder : folders) {
    const std::string candidate = folder.written + "/" + command;
    if (!runnable_file(candidate)) continue;
    if (folder.off_limits) {
      passed_over = true;
      continue;
    }
    return candidate;
  }
  return std::unexpected(LaunchError{
      false, fmt::format("spawn {}: executable file not found in $PATH{}", command,
                         passed_over ? " (the tool's own folder and the folders the agent can write are not searched)"
                                     : "")});
}

// An argument that names a file or folder, or an option's value after "=", may be code
// the program runs: its script, or a folder Python or Node runs as one (its
// __main__.py, its package.json), which cannot be told from a folder to work in. One
// that is missing counts too: the agent can make it as the server starts, or before
// the server opens it.
std::optional<std::string> argument_reason(std::string_view argument, const std::vector<std::string>& writable) {
  std::vector<std::string_view> texts{argument};
  if (const auto equals = argument.find('='); equals != std::string_view::npos) texts.push_back(argument.substr(equals + 1));
  for (const auto text : texts) {
    if (text.empty() || text.find('\0') != std::string_view::npos) continue;
    const auto walked = walk(server_path(text));
    if (!walked) continue;
    if (auto found = breach(*walked, std::nullopt, writable)) return describe("its argument", text, *found);
  }
  return std::nullopt;
}

// Variables whose value tells the server's program where to find code it loads or runs
// (its modules, libraries, start-up script, options that require a file, its home with
// the user's own packages): a folder there is as much code as a file.
constexpr std::array<std::string_view, 22> kCodeSearchVariables{
    "PATH",      "HOME",          "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE", "NODE_PATH",
    "NODE_OPTIONS", "LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT", "PERL5LIB", "PERLLIB", "PERL5OPT",
    "RUBYLIB",   "RUBYOPT",       "GEM_HOME",   "GEM_PATH",   "CLASSPATH",     "JAVA_TOOL_OPTIONS", "BASH_ENV",
    "ENV"};

// The places an environment entry's value names: its parts between colons and blanks,
// and what follows an "=" in each (an option's value).
std::vector<std::string_view> named_places(std::string_view value) {
  std::vector<std::string_view> places;
  std::size_t at = 0;
  while (at <= value.size()) {
    const auto end = std::min(value.find_first_of(": \t", at), value.size());
    auto part = value.substr(at, end - at);
    at = end + 1;
    if (const auto equals = part.rfind('='); equals != std::string_view::npos) part.remove_prefix(equals + 1);
    if (part.starts_with('/')) places.push_back(part);
  }
  return places;
}

// An environment entry that leads the server to code the agent could have written: a
// file of the agent's named by any variable, or also a folder by one that searches for
// code. `whose` tells where the entry comes from in the reason.
std::optional<std::string> environment_reason(std::string_view entry, const OffLimits& off_limits,
                                              std::string_view whose = "its environment's") {
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const auto name = entry.substr(0, equals);
  const bool searches_code = std::ranges::find(kCodeSearchVariables, name) != kCodeSearchVariables.end();
  for (const auto place : named_places(entry.substr(equals + 1))) {
    if (place.find('\0') != std::string_view::npos) continue;
    const auto walked = walk(place);
    if (!walked) continue;
    struct stat info {};
    const bool exists = walked->exists && ::stat(walked->reached.c_str(), &info) == 0;
    if (!searches_code && (!exists || S_ISDIR(info.st_mode))) continue;
    auto found = breach(*walked, searches_code ? off_limits.tool_folder : std::nullopt, off_limits.agent_writable);
    if (found) return describe(fmt::format("{} {}", whose, name), place, *found);
  }
  return std::nullopt;
}

// The value the server's entry gives a variable; the last entry for it wins.
std::optional<std::string> entry_value(const ServerConfig& config, std::string_view name) {
  for (auto entry = config.env.rbegin(); entry != config.env.rend(); ++entry) {
    if (entry->size() > name.size() && entry->starts_with(name) && (*entry)[name.size()] == '=') {
      return entry->substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// A variable of the server's: the entry's own, else the daemon's.
std::optional<std::string> server_variable(const ServerConfig& config, const shell::EnvLookup& daemon_env,
                                           std::string_view name) {
  if (auto own = entry_value(config, name)) return own;
  return daemon_env(std::string(name));
}

// The variables where programs look for code that the server inherits from the daemon
// and its entry does not set; PATH is cleaned instead, and HOME is the user's own (its
// language folders are judged one by one).
std::optional<std::string> inherited_reason(const ServerConfig& config, const shell::EnvLookup& daemon_env,
                                            const OffLimits& off_limits) {
  for (const auto name : kCodeSearchVariables) {
    if (name == "PATH" || name == "HOME" || entry_value(config, name)) continue;
    const auto value = daemon_env(std::string(name));
    if (!value) continue;
    const auto entry = fmt::format("{}={}", name, *value);
    if (auto why = environment_reason(entry, off_limits, "the daemon's environment's")) return why;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Launch, LaunchError> resolve_launch(const ServerConfig& config, const shell::EnvLookup& daemon_env,
                                                  const OffLimits& off_limits) {
  const std::string path = daemon_env("PATH").value_or("");
  const auto folders = path_folders(path, off_limits);
  auto program = find_program(config, folders);
  if (!program) return std::unexpected(std::move(program.error()));
  const auto walked = walk(*program);
  if (!walked || !walked->exists) {
    return std::unexpected(
        LaunchError{false, fmt::format("spawn {}: {}", config.command, std::strerror(walked ? ENOENT : walked.error()))});
  }
  const auto refuse = [](const std::string& why) {
    return std::unexpected(LaunchError{true, "not started: " + why});
  };
  if (auto found = breach(*walked, off_limits.tool_folder, off_limits.agent_writable)) {
    return refuse(describe("its program", *program, *found));
  }
  for (const auto& argument : config.args) {
    if (auto why = argument_reason(argument, off_limits.agent_writable)) return refuse(*why);
  }
  for (const auto& entry : config.env) {
    if (auto why = environment_reason(entry, off_limits)) return refuse(*why);
  }
  if (auto why = inherited_reason(config, daemon_env, off_limits)) return refuse(*why);
  const auto home = server_variable(config, daemon_env, "HOME");
  if (auto why = interpreter_search_reason(config, walked->reached, home, off_limits.agent_writable)) return refuse(*why);
  const auto start_folder = walk(std::string(kServerFolder));
  if (!start_folder || breach(*start_folder, off_limits.tool_folder, off_limits.agent_writable)) {
    return refuse(fmt::format("the folder servers start in ({}) is one the agent can write", kServerFolder));
  }

  Launch launch{walked->reached, std::nullopt};
  if (python_user_site_reached(server_variable(config, daemon_env, "PYTHONUSERBASE"), home, off_limits.agent_writable)) {
    launch.env.emplace_back("PYTHONNOUSERSITE", "1");
  }
  if (!path.empty()) {
    std::string kept;
    for (const auto& folder : folders) {
      if (folder.off_limits) continue;
      if (!kept.empty()) kept += ':';
      kept += folder.written;
    }
    launch.path = std::move(kept);
  }
  return launch;
}

}  // namespace tool::mcp
