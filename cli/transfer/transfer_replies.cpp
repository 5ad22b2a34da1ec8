/*
 * Turns parsed frames into the plain structs the transfer clients act on. Small readers fetch one
 * member each and fall back to a default, and the public functions combine them. Only a listing of
 * the wrong shape or undecodable chunk data becomes an error.
 */
#include "cli/transfer/transfer_replies.h"

#include <algorithm>
#include <cmath>

#include "base/base64.h"

namespace tool::transfer {

namespace {

using nlohmann::json;

std::string text_of(const json& frame, const char* key) {
  const auto found = frame.find(key);
  return found != frame.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t number_of(const json& frame, const char* key) {
  const auto found = frame.find(key);
  if (found == frame.end() || !found->is_number()) return 0;
  // Asked first because the library also counts unsigned numbers as integers; read as signed, a
  // value above INT64_MAX would come out negative instead of 0.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  // 2^63 is the first whole double that no longer fits; converting it or anything
  // beyond is undefined.
  const double whole = std::trunc(found->get<double>());
  // Written as a negated range so that NaN fails it too. 1e19 gives 0, and -2.7, already cut,
  // gives -2.
  if (!(whole >= -0x1p63 && whole < 0x1p63)) return 0;
  return static_cast<std::int64_t>(whole);
}

bool true_of(const json& frame, const char* key) {
  const auto found = frame.find(key);
  return found != frame.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

UploadAck read_upload_ack(const json& frame) {
  return {.ok = true_of(frame, "ok"),
          .bytes = number_of(frame, "bytes"),
          .path = text_of(frame, "path"),
          .error = text_of(frame, "error")};
}

std::expected<std::vector<RemoteFile>, std::string> read_workspace_listing(const json& frame) {
  std::vector<RemoteFile> files;
  const auto found = frame.find("files");
  if (found == frame.end() || found->is_null()) return files;
  if (!found->is_array()) return std::unexpected("bad listing: files is not a list");
  for (const auto& entry : *found) {
    // A non-object entry gets the end iterator, and the object test comes first below. One bad
    // entry fails the whole listing.
    const auto path = entry.is_object() ? entry.find("path") : entry.end();
    if (!entry.is_object() || path == entry.end() || !path->is_string()) {
      return std::unexpected("bad listing: an entry without a path");
    }
    files.push_back({path->get<std::string>(), number_of(entry, "size"), number_of(entry, "mtime")});
  }
  std::ranges::sort(files, {}, &RemoteFile::path);
  return files;
}

std::expected<DownloadChunk, std::string> read_download_chunk(const json& frame) {
  DownloadChunk chunk{.error = text_of(frame, "error"), .seq = number_of(frame, "seq"), .eof = true_of(frame, "eof")};
  // A refusal returns before "data" is decoded, so bad data cannot hide the agent's own message.
  if (!chunk.error.empty()) return chunk;
  if (const auto data = text_of(frame, "data"); !data.empty()) {
    auto bytes = base::base64::decode(data);
    if (!bytes) return std::unexpected("bad chunk base64: " + bytes.error());
    chunk.bytes = std::move(*bytes);
  }
  return chunk;
}

}  // namespace tool::transfer
