// Sending one local file as an upload whose bytes are a version the file really had. A
// file written to while it is read would otherwise go up as the start of one version and
// the rest of another: here the upload that carried such bytes is called off before its
// last chunk, so the gateway never keeps it, and the file is sent again from the top.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tool::transfer {

// Where an upload's frames go. `begin` sends the upload_begin of a new upload of `size`
// bytes and answers its id; `send` sends one upload_chunk frame of it.
struct UploadChannel {
  std::function<std::expected<std::string, std::string>(std::int64_t size)> begin;
  std::function<std::expected<void, std::string>(const nlohmann::ordered_json& frame)> send;
};

// How often a file that keeps changing is read again before the push gives up.
inline constexpr int kUploadAttempts = 3;

// Sends `path` in chunks of up to 1 MiB, the last frame an empty one with eof. Answers the
// id of the upload that went through whole. A read or send failure calls the upload off
// (a chunk with eof and the error) and is the answer.
std::expected<std::string, std::string> upload_file(const std::string& path, const UploadChannel& channel);

}  // namespace tool::transfer
