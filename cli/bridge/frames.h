// The bridge's frames: every websocket message is one JSON object named by "type".
// Inbound messages are decoded into one record; a value of the wrong JSON type for a
// known key makes the whole message undecodable, and such a message gets no answer.
// Outbound frames leave out the keys marked optional when they hold their zero value.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tool::bridge {

inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kChunkBytes = 1024 * 1024;
inline constexpr std::int64_t kTransferLimit = 100LL * 1024 * 1024;

struct InFrame {
  std::string type;
  std::string id;
  std::string cmd;
  std::string cwd;
  std::int64_t timeout_ms = 0;
  std::int64_t max_output_bytes = 0;
  std::string path;
  std::int64_t size = 0;
  std::int64_t seq = 0;
  std::string data;  // Base64
  bool eof = false;
  std::string laptop_path;
  std::string server;
  std::string tool;
  std::optional<nlohmann::json> arguments;  // absent when the key is
};

// Keys are matched without regard to letter case; unknown keys are skipped. The error
// says why the message cannot be read (for tests; the daemon drops such messages).
std::expected<InFrame, std::string> decode_in_frame(std::string_view message);

// The reply's "type" and "id" in front, then the record.
struct ExecResult {
  std::string status;  // "exited", "timeout", "error", "denied"
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = 0;
  std::int64_t duration_ms = 0;
  bool truncated = false;
  std::string cwd;
  std::int64_t stdout_lines = 0;
  std::int64_t stderr_lines = 0;
  std::string error;
};

nlohmann::ordered_json exec_result_frame(std::string_view id, const ExecResult& result);
nlohmann::ordered_json file_chunk_frame(std::string_view id, std::int64_t seq, std::string_view data_base64, bool eof,
                                        std::string_view error = {});

// "upload_begin" and "upload_chunk": every key but type and id left out when zero.
struct UploadFrame {
  std::string type;
  std::string id;
  std::int64_t size = 0;
  std::int64_t seq = 0;
  std::string data;
  bool eof = false;
  std::string error;
};
nlohmann::ordered_json upload_frame(const UploadFrame& frame);

nlohmann::ordered_json write_ack_frame(std::string_view id, std::int64_t bytes, bool ok, std::string_view path,
                                       std::string_view error);
nlohmann::ordered_json type_only_frame(std::string_view type);  // "ping", "pong"

struct PlatformInfo {
  std::string os;
  std::string arch;
  std::string shell;
};
// The shell every exec line runs in, whatever the user's login shell: the one whose
// grammar the exec gate reads.
inline constexpr std::string_view kExecShell = "/bin/bash";
// This build's words ("linux" and the processor it was compiled for) and the shell the
// agent's commands run in.
PlatformInfo this_platform();

struct Hello {
  std::string client;
  std::string version;
  std::vector<std::string> capabilities;
  // The daemon's hello carries these; the one-shot clients' hello does not.
  std::optional<PlatformInfo> platform;
  std::optional<nlohmann::ordered_json> policy;
  std::optional<nlohmann::ordered_json> file_manifest;
  std::optional<nlohmann::ordered_json> mcp_manifest;
  std::optional<std::string> cwd;
  // Where exec frames run: {"state": "namespace" | "off" | "unavailable", "error"}.
  std::optional<nlohmann::ordered_json> confinement;
};
nlohmann::ordered_json hello_frame(const Hello& hello);

// Writes one frame whole on the connection; fails once the connection is gone.
using SendFrame = std::function<std::expected<void, std::string>(const nlohmann::ordered_json& frame)>;

// Text of a frame as it goes on the wire; bad UTF-8 in agent or file-supplied text
// (command output, paths) is replaced rather than failing the frame.
std::string frame_text(const nlohmann::ordered_json& frame);

}  // namespace tool::bridge
