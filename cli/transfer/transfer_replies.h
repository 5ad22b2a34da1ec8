// The gateway's replies to the one-shot transfer clients, read from their frames. A member
// that is missing or of another type reads as empty, zero or false, and so does a number
// beyond 64 signed bits; a fractional one is cut to its whole part.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tool::transfer {

struct RemoteFile {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
};

struct UploadAck {
  bool ok = false;
  std::int64_t bytes = 0;
  std::string path;
  std::string error;
};
UploadAck read_upload_ack(const nlohmann::json& frame);

// Sorted by path; a frame without "files", or with null there, lists nothing.
std::expected<std::vector<RemoteFile>, std::string> read_workspace_listing(const nlohmann::json& frame);

struct DownloadChunk {
  std::string error;  // the agent refused the download when not empty
  std::int64_t seq = 0;
  std::string bytes;  // "data" decoded
  bool eof = false;
};
// Fails only on "data" that is not base64; a refusal's data is not read.
std::expected<DownloadChunk, std::string> read_download_chunk(const nlohmann::json& frame);

}  // namespace tool::transfer
