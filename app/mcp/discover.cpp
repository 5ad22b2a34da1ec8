/*
 * Collects the tool servers that other AI clients have configured under the home folder.
 * mcp_discover resolves that folder and hands it to discover_in, which walks kFiles in table
 * order. For each file, read_config yields bounded, checked text and servers_in_config turns it
 * into records labelled with the client. A failure at either stage ends only that file: its reason
 * goes to the log and the walk goes on. Nothing is kept between calls, so each call reads the
 * files anew.
 */
#include "app/mcp/discover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/log_targets.h"
#include "base/home_dir.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace app::mcp {
namespace {
// Far above any real client configuration; keeps a stray huge file from filling memory.
constexpr off_t kMostConfigBytes = 16 * 1024 * 1024;

// The desktop clients keep their files in the per-user application folder, which is
// "Library/Application Support" on macOS and ".config" here; both are looked at, since
// a folder of the other system is simply absent.
constexpr std::array kFiles = {
    ClientConfigFile{".cursor/mcp.json", "Cursor"},
    ClientConfigFile{"Library/Application Support/Claude/claude_desktop_config.json", "Claude Desktop"},
    ClientConfigFile{".config/Claude/claude_desktop_config.json", "Claude Desktop"},
    ClientConfigFile{".claude.json", "Claude Code"},
    ClientConfigFile{".claude/claude_config.json", "Claude Code"},
    ClientConfigFile{".vscode/mcp.json", "VS Code"},
    ClientConfigFile{"Library/Application Support/Code/User/mcp.json", "VS Code"},
    ClientConfigFile{".config/Code/User/mcp.json", "VS Code"},
    ClientConfigFile{".codex/config.json", "Codex"},
    ClientConfigFile{".config/codex/config.json", "Codex"},
    ClientConfigFile{".config/opencode/mcp.json", "OpenCode"},
    ClientConfigFile{".chatgpt/mcp.json", "ChatGPT"},
};

// `missing` separates a file that is simply not there from one that exists but cannot be used;
// discover_in picks the log level by it.
struct Unreadable {
  bool missing = false;
  std::string reason;
};

// The whole file as UTF-8 text. Opened without blocking and taken only when it is a
// regular file, so a pipe or device placed at one of these names cannot hang the call.
std::expected<std::string, Unreadable> read_config(const std::filesystem::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // ENOTDIR counts as missing too: a parent in the path, such as .cursor, is then a plain file, so
  // no configuration can exist below it.
  if (!fd) return std::unexpected(Unreadable{errno == ENOENT || errno == ENOTDIR, std::strerror(errno)});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(Unreadable{false, std::strerror(errno)});
  // Asked of the open descriptor, not of the path, so the file that was checked is the very one
  // read below.
  if (!S_ISREG(info.st_mode)) return std::unexpected(Unreadable{false, "not a regular file"});
  // A cheap early refusal by the reported size. Exactly 16 MiB (16777216 bytes) still passes; one
  // byte more does not.
  if (info.st_size > kMostConfigBytes) return std::unexpected(Unreadable{false, "larger than 16 MiB"});
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A signal arrived before any byte was read; nothing is lost by asking again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Unreadable{false, std::strerror(errno)});
    if (got == 0) break;
    // Counted again while reading, because the file can grow after fstat. The test comes before
    // the append, so `text` never exceeds the limit.
    if (text.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(kMostConfigBytes)) {
      return std::unexpected(Unreadable{false, "larger than 16 MiB"});
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!base::utf8::is_valid(text)) return std::unexpected(Unreadable{false, "not UTF-8"});
  return text;
}

// A missing or non-array member gives an empty list. Elements that are not text are dropped
// without failing the entry: ["-y", 3, "pkg"] becomes {"-y", "pkg"}, so later arguments move up.
std::vector<std::string> string_elements(const nlohmann::json& entry, const char* key) {
  std::vector<std::string> out;
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_array()) return out;
  for (const auto& element : *found) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// A value that is not text keeps its name with nothing after the sign: {"PORT": 8080, "MODE": "x"}
// gives "MODE=x" and "PORT=", in byte order of the names.
std::vector<std::string> assignments(const nlohmann::json& entry) {
  std::vector<std::string> out;
  const auto found = entry.find("env");
  if (found == entry.end() || !found->is_object()) return out;
  for (const auto& [name, value] : found->items()) {
    out.push_back(name + "=" + (value.is_string() ? value.get<std::string>() : std::string()));
  }
  return out;
}

}  // namespace

platform::Json DiscoveredMcpServer::to_json() const {
  return platform::Json{{"id", id}, {"command", command}, {"args", args}, {"env", env}, {"client", client}};
}

// The span views an array of static storage, so it stays valid for the whole run.
std::span<const ClientConfigFile> client_config_files() { return kFiles; }

std::expected<std::vector<DiscoveredMcpServer>, std::string> servers_in_config(std::string_view text,
                                                                               std::string_view client) {
  const auto document = base::json::read_text<nlohmann::json>(text);
  if (!document) return std::unexpected("not JSON");
  if (!document->is_object()) return std::unexpected("not a JSON object");
  // "mcp_servers" stands in only for an absent "mcpServers", never for a wrong one.
  auto table = document->find("mcpServers");
  if (table == document->end()) table = document->find("mcp_servers");
  if (table == document->end() || !table->is_object()) return std::unexpected("no server table");

  std::vector<DiscoveredMcpServer> found;
  for (const auto& [name, entry] : table->items()) {  // object members come in byte order of their names
    if (!entry.is_object()) continue;
    const auto command = entry.find("command");
    // The type test has to come before get_ref, which throws on a value that is not a string. An
    // entry holding, say, only a "url" is passed over while its siblings are kept.
    if (command == entry.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) continue;
    found.push_back(DiscoveredMcpServer{name, command->get<std::string>(), string_elements(entry, "args"),
                                        assignments(entry), std::string(client)});
  }
  return found;
}

std::vector<DiscoveredMcpServer> discover_in(const std::filesystem::path& home) {
  std::vector<DiscoveredMcpServer> all;
  for (const ClientConfigFile& config : kFiles) {
    const auto file = home / config.relative_path;
    // Most users have few of these clients, so absent files are logged at Debug; a file that is
    // there but unusable shows at Info.
    const auto skipped = [&](const std::string& reason, bool quiet) {
      const std::string path = file.string();
      base::log::emit(quiet ? base::log::Level::Debug : base::log::Level::Info, log_targets::kMcp, "client configuration skipped",
                      {{"action", "mcp_discover"}, {"outcome", "skipped"}, {"file", path}, {"reason", reason}});
    };
    auto text = read_config(file);
    if (!text) {
      skipped(text.error().reason, text.error().missing);
      continue;
    }
    auto servers = servers_in_config(*text, config.client);
    if (!servers) {
      skipped(servers.error(), false);
      continue;
    }
    // The records are moved, since `servers` is not used again. Appending keeps the table's order
    // across files and the name order within each.
    all.insert(all.end(), std::make_move_iterator(servers->begin()), std::make_move_iterator(servers->end()));
  }
  // Only the count is logged: the records carry env values, which must stay out of the log.
  base::log::info(log_targets::kMcp, "", {{"action", "mcp_discover"}, {"outcome", "ok"}, {"servers", all.size()}});
  return all;
}

std::vector<DiscoveredMcpServer> mcp_discover() {
  const auto home = base::home_dir();
  // Without a home folder there is nothing to look under, so no file is tried and no log line is
  // written.
  if (!home) return {};
  return discover_in(*home);
}

}  // namespace app::mcp
