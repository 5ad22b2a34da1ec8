// The daemon's control socket (ctl.sock in the cli-shell folder of the state root):
// JSON lines from programs of the same user, in practice the desktop application,
// asking for the tool servers' status or a reload of their list. One request per line,
// one answer line each, in order. Only peers running as this user are served, and the
// socket lives in an owner-only folder.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/mcp/proxy.h"

namespace tool::shell {

// <state root>/cli-shell/ctl.sock; none when neither KRCHATROOM_HOME nor a home folder
// is known.
std::optional<std::filesystem::path> control_socket_path();

// The answer to one request line: {"servers": …}, {"reload": …} or {"error": …}.
nlohmann::ordered_json answer_control_request(std::string_view line, mcp::Proxy& proxy, std::stop_token stop);

// Serves `path` until `stop` fires, then removes it. Failing to make the folder or the
// listener is logged and returns at once: the daemon goes on without the socket.
// `peer_uid` is the only user whose connections are served.
void serve_control_socket(std::stop_token stop, mcp::Proxy& proxy, const std::filesystem::path& path,
                          uid_t peer_uid = ::geteuid());

}  // namespace tool::shell
