#include "cli/mcp/interpreter_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "cli/mcp/path_walk.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::mcp {

namespace {

std::string first_line(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::array<char, 256> buffer{};
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (got <= 0) return {};
  const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
  return std::string(text.substr(0, text.find('\n')));
}

std::string_view base_name(std::string_view word) { return word.substr(std::min(word.rfind('/') + 1, word.size())); }

bool names_node(std::string_view word) {
  const auto name = base_name(word);
  return name == "node" || name == "nodejs";
}

// "python", "python3", "python3.12".
bool names_python(std::string_view word) {
  auto name = base_name(word);
  if (!name.starts_with("python")) return false;
  name.remove_prefix(6);
  return name.find_first_not_of("0123456789.") == std::string_view::npos;
}

using Names = bool (*)(std::string_view);
// The arguments that may name the script, as the interpreter reads its options.
using ScriptArguments = std::vector<std::string> (*)(const std::vector<std::string>& args);

// Every argument: which one Node takes for its script depends on its options, and only
// a module folder the agent can write counts, so taking too many costs nothing.
std::vector<std::string> any_argument(const std::vector<std::string>& args) { return args; }

// Python's script is its first argument that is no option; -c and -m give code instead
// (also at the end of a cluster such as -Im), and -W, -X and --check-hash-based-pycs
// take a value (-W and -X also joined to them).
std::vector<std::string> python_script_argument(const std::vector<std::string>& args) {
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    if (arg == "--") return at + 1 < args.size() ? std::vector{args[at + 1]} : std::vector<std::string>{};
    if (arg == "-") return {};  // the script comes on standard input
    if (!arg.starts_with('-')) return {args[at]};
    if (arg.starts_with("--")) {
      if (arg == "--check-hash-based-pycs") ++at;
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      if (arg[k] == 'c' || arg[k] == 'm') return {};
      if (arg[k] == 'W' || arg[k] == 'X') {
        if (k + 1 == arg.size()) ++at;
        break;
      }
    }
  }
  return {};
}

// Whether a "#!" line starts the interpreter `names` tells, itself or through env.
bool shebang_names(std::string_view line, Names names) {
  if (!line.starts_with("#!")) return false;
  line.remove_prefix(2);
  while (!line.empty()) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    if (names(line.substr(0, end))) return true;
    line.remove_prefix(end);
  }
  return false;
}

// The folders an interpreter's own search starts from for this server, links resolved:
// the folder of each file its script arguments name and each folder they name, when the
// server is started by the interpreter's name or by the file that name leads to; the
// program's own folder when it is a script whose first line names the interpreter; and
// always the folder servers start in (code given by -c, -e or -m is looked up from
// there). None when the interpreter does not run.
std::optional<std::vector<std::string>> search_starts(const ServerConfig& config, const std::string& program,
                                                      Names names, ScriptArguments script_arguments) {
  std::vector<std::string> starts{std::string(kServerFolder)};
  const auto folder_of = [](const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == 0 ? std::string("/") : file.substr(0, slash);
  };
  if (!names(config.command) && !names(program)) {
    if (!shebang_names(first_line(program), names)) return std::nullopt;
    starts.push_back(folder_of(program));
    return starts;
  }
  for (const auto& arg : script_arguments(config.args)) {
    const auto walked = walk(server_path(arg));
    struct stat info {};
    if (!walked || !walked->exists || ::stat(walked->reached.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) starts.push_back(folder_of(walked->reached));
    if (S_ISDIR(info.st_mode)) starts.push_back(walked->reached);
  }
  return starts;
}

// node_modules in each start and every folder above it, and the home's module folders.
std::optional<std::string> node_reason(const std::vector<std::string>& starts, const std::optional<std::string>& home,
                                       const std::vector<std::string>& writable) {
  std::vector<std::string> folders;
  for (auto at : starts) {
    for (;;) {
      if (!at.ends_with("/node_modules")) folders.push_back(shell::child_path(at, "node_modules"));
      if (at == "/") break;
      const auto slash = at.rfind('/');
      at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
  }
  if (home && home->starts_with('/')) {
    for (const char* name : {".node_modules", ".node_libraries", ".npm"}) {
      folders.push_back(shell::child_path(shell::clean(*home), name));
    }
  }
  for (const auto& folder : folders) {
    if (agent_reaches(folder, writable)) return fmt::format("Node loads modules from {}, which the agent can write", folder);
  }
  return std::nullopt;
}

// Whether `import` can name the entry `name`: a package (an identifier; any byte beyond
// ASCII may be part of one) or a module file (an identifier, then .py, .pyc or an
// extension's .so).
bool importable(std::string_view name) {
  const auto identifier = [](std::string_view word) {
    if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
    return std::ranges::all_of(word, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
  };
  if (identifier(name)) return true;
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || !identifier(name.substr(0, dot))) return false;
  const auto suffix = name.substr(dot);
  return suffix == ".py" || suffix == ".pyc" || suffix.ends_with(".so");
}

// Python imports a module from the first folder of its path before its own library, so
// every entry there that `import` can name is a module it may take: none may lead where
// the agent can write.
std::optional<std::string> python_reason(const std::vector<std::string>& starts,
                                         const std::vector<std::string>& writable) {
  for (const auto& folder : starts) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
      if (errno == ENOENT) continue;
      return fmt::format("Python imports modules from {}, which cannot be read: {}", folder, std::strerror(errno));
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      if (!importable(name)) continue;
      const auto place = shell::child_path(folder, name);
      const auto walked = walk(place);
      if (!walked || breach(*walked, std::nullopt, writable)) {
        found = fmt::format("Python imports modules from {}, where {} is a place the agent can write", folder, place);
        break;
      }
    }
    ::closedir(listing);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> interpreter_search_reason(const ServerConfig& config, const std::string& program,
                                                     const std::optional<std::string>& home,
                                                     const std::vector<std::string>& writable) {
  if (const auto starts = search_starts(config, program, names_node, any_argument)) {
    if (auto why = node_reason(*starts, home, writable)) return why;
  }
  if (const auto starts = search_starts(config, program, names_python, python_script_argument)) {
    if (auto why = python_reason(*starts, writable)) return why;
  }
  return std::nullopt;
}

bool python_user_site_reached(const std::optional<std::string>& user_base, const std::optional<std::string>& home,
                              const std::vector<std::string>& writable) {
  std::string base;
  if (user_base && !user_base->empty()) {
    if (!user_base->starts_with('/')) return true;
    base = shell::clean(*user_base);
  } else {
    if (!home || !home->starts_with('/')) return false;
    base = shell::child_path(shell::clean(*home), ".local");
  }
  return agent_reaches(shell::child_path(base, "lib"), writable);
}

}  // namespace tool::mcp
