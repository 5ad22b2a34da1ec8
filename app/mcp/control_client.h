// The application's client of the agent shell daemon's control socket (ctl.sock in the
// cli-shell folder of the tool's state root): one JSON request line per connection,
// asking for the tool servers' status or a reload of their list, and the daemon's one
// answer. Every call opens, uses and closes its own connection.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/tool/cli_error.h"

namespace app::mcp {

enum class CtlMethod { status, reload };

// <root>/cli-shell/ctl.sock, the root being $KRCHATROOM_HOME when set, valid UTF-8 and
// not empty, else <home>/.kestrelon/kr-chatroom; the daemon works it out the same way.
// None without a home folder, or when nothing is at that path (no daemon serves it).
std::optional<std::filesystem::path> ctl_sock_path();

struct CtlLimits {
  // Bounds the connect too: a daemon that stopped accepting must not hold the caller.
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds write{5000};
  // For the whole answer, so a daemon that trickles bytes cannot hold the caller either.
  std::chrono::milliseconds read{5000};
  std::size_t max_answer_bytes = 4 * 1024 * 1024;
  // Only a socket served by this user is spoken to: the request is harmless, but an
  // answer from someone else's process would be shown as the user's own servers.
  uid_t daemon_uid = ::geteuid();
};

// One exchange with the socket at `socket`. Errors: CliError::Spawn "connect ctl.sock: …",
// "write ctl.sock: …" or "read ctl.sock: …" with the reason; CliError::Parse
// "parse ctl.sock response: …" when the answer is not one JSON value.
std::expected<nlohmann::json, tool::CliError> ctl_exchange(const std::filesystem::path& socket, CtlMethod method,
                                                          const CtlLimits& limits = {});

// The exchange with the daemon's own socket. No socket there: CliError::Parse
// "agent-shell IPC socket not found (is the daemon running?)", nothing tried. Blocks
// for at most the limits' sum: call it from a task, never from the main thread.
std::expected<nlohmann::json, tool::CliError> ctl_request(CtlMethod method, const CtlLimits& limits = {});

}  // namespace app::mcp
