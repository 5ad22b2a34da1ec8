#include "cli/mcp/server_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::mcp {

namespace {

using shell::is_within;

constexpr int kMaxLinks = 40;  // as the kernel allows

// How the kernel reaches a path: every symbolic link met on the way (where the link
// itself lies) and the place reached at the end, which holds no link. A missing part
// and what follows it are taken as written: there the path would be made.
struct Walk {
  std::vector<std::string> links;
  std::string reached;
  bool exists = true;
};

std::expected<std::string, int> read_link(const std::string& link) {
  std::array<char, 4096> buffer{};
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (size < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(size) == buffer.size()) return std::unexpected(ENAMETOOLONG);
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// `path` is absolute. Fails with the errno of a step that fails for another reason than
// a missing part, as opening would.
std::expected<Walk, int> walk(std::string_view path) {
  Walk walked;
  std::deque<std::string> rest;
  for (const auto part : shell::path_components(path)) rest.emplace_back(part);
  std::string current;  // "" is the root
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      current.erase(std::min(current.rfind('/'), current.size()));
      continue;
    }
    std::string next = current + "/" + name;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT) return std::unexpected(errno);
      for (const auto& part : rest) next += "/" + part;
      walked.reached = shell::clean(next);
      walked.exists = false;
      return walked;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return std::unexpected(ELOOP);
      auto target = read_link(next);
      if (!target) return std::unexpected(target.error());
      walked.links.push_back(std::move(next));
      if (target->starts_with('/')) current.clear();
      const auto parts = shell::path_components(*target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }
    if (!rest.empty() && !S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    current = std::move(next);
  }
  walked.reached = current.empty() ? "/" : current;
  return walked;
}

std::optional<std::string> working_folder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

// `text` as the child would open it: absolute as given, else below the working folder.
std::optional<std::string> absolute(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  auto cwd = working_folder();
  if (!cwd) return std::nullopt;
  return *cwd + "/" + std::string(text);
}

// A place off limits on the way to a path: a link on the way or the place reached.
struct Breach {
  std::string place;
  std::string folder;
  bool through_link = false;
  bool tool_folder = false;
};

std::optional<Breach> breach(const Walk& walked, const std::optional<std::string>& tool_folder,
                             const std::vector<std::string>& writable) {
  const auto judge = [&](const std::string& place, bool link) -> std::optional<Breach> {
    if (tool_folder && is_within(place, *tool_folder)) return Breach{place, *tool_folder, link, true};
    for (const auto& folder : writable) {
      if (is_within(place, folder)) return Breach{place, folder, link, false};
    }
    return std::nullopt;
  };
  for (const auto& link : walked.links) {
    if (auto found = judge(link, true)) return found;
  }
  return judge(walked.reached, false);
}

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
  if (command.find('/') != std::string::npos) {
    auto place = absolute(command);
    if (!place) return std::unexpected(LaunchError{false, fmt::format("spawn {}: the working folder is unknown", command)});
    return *place;
  }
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

// An argument that names an existing file, or an option's value after "=", may be code
// the program runs (its script); a folder is left alone (a server's root to work in).
std::optional<std::string> argument_reason(std::string_view argument, const std::vector<std::string>& writable) {
  std::vector<std::string_view> texts{argument};
  if (const auto equals = argument.find('='); equals != std::string_view::npos) texts.push_back(argument.substr(equals + 1));
  for (const auto text : texts) {
    if (text.empty() || text.find('\0') != std::string_view::npos) continue;
    const auto place = absolute(text);
    if (!place) continue;
    const auto walked = walk(*place);
    struct stat info {};
    if (!walked || !walked->exists || ::stat(walked->reached.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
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
// file of the agent's named by any variable, or also a folder by one that searches for code.
std::optional<std::string> environment_reason(std::string_view entry, const OffLimits& off_limits) {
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
    if (found) return describe(fmt::format("its environment's {}", name), place, *found);
  }
  return std::nullopt;
}

}  // namespace

std::expected<Launch, LaunchError> resolve_launch(const ServerConfig& config, std::string_view path,
                                                  const OffLimits& off_limits) {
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

  Launch launch{walked->reached, std::nullopt};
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
