/*
 * Runs the push, list and pull clients along one path: the identity bundle is loaded, connect
 * dials and says hello, a request goes out under a fresh id, and wait_for picks the replies that
 * carry this id. A push lets upload_file write the chunks through the socket and then waits for
 * the ack. A pull gathers numbered chunks in a temporary beside the target and renames it into
 * place. Failures come back as error texts, while the destructors of Closing and Temp close the
 * socket and remove the temporary.
 */
#include "cli/transfer/transfer_clients.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "cli/bridge/frames.h"
#include "cli/bridge/gateway_url.h"
#include "cli/bridge/websocket.h"
#include "cli/config/paths.h"
#include "cli/identity/identity_file.h"
#include "cli/transfer/file_upload.h"

namespace tool::transfer {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Socket = std::unique_ptr<bridge::WebSocket>;

constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kAckWait = std::chrono::seconds(130);
constexpr auto kListingWait = std::chrono::seconds(60);

// The prefix followed by the wall clock in nanoseconds. The id is what ties replies to a request,
// so each request and each upload attempt takes its own.
std::string request_id(std::string_view prefix) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return fmt::format("{}{}", prefix, now.count());
}

// An expired bundle is refused here, before a connection is tried with its key.
std::expected<identity::Bundle, std::string> load_bundle() {
  auto bundle = identity::load_identity(config::identity_file());
  if (!bundle) return std::unexpected("no CLI bundle — run `kestrelon login <bundle>` first: " + bundle.error().message);
  if (bundle->expired()) return std::unexpected("CLI bundle expired — ask your agent for a fresh one");
  return *std::move(bundle);
}

// Owns the socket and closes it on every way out of a client. Moving leaves a null socket behind,
// which the destructor skips, so the connection is closed once, by the last holder.
struct Closing {
  explicit Closing(Socket open) : socket(std::move(open)) {}
  Closing(Closing&&) = default;
  Socket socket;
  ~Closing() {
    if (socket) socket->close();
  }
};

// Dials with the bundle's key and sends hello as the first frame. The socket goes into Closing
// before hello is written, so a failed hello closes it too.
std::expected<Closing, std::string> connect(std::stop_token stop, const identity::Bundle& bundle,
                                            std::string_view client) {
  auto socket = bridge::dial({.url = bridge::websocket_url(bundle.domain),
                              .bearer = bundle.vkr_key,
                              .handshake_limit = kHandshakeLimit,
                              .max_message_bytes = bridge::kMaxMessageBytes},
                             stop);
  if (!socket) return std::unexpected("connect to zelto: " + socket.error());
  Closing open{std::move(*socket)};
  const auto hello = bridge::hello_frame(
      {.client = std::string(client), .version = "0.3.0", .capabilities = bundle.granted_capabilities()});
  if (auto sent = open.socket->write(bridge::frame_text(hello)); !sent) return std::unexpected("hello: " + sent.error());
  return open;
}

// The next frame of `type` with our id; everything else is skipped.
std::expected<json, std::string> wait_for(std::stop_token stop, bridge::WebSocket& socket, std::string_view type,
                                          const std::string& id, Clock::time_point deadline) {
  for (;;) {
    // The deadline is a fixed moment, so skipped frames do not lengthen the wait. The cast drops
    // fractions: with 0.9 ms left the count is 0 and the wait ends as a timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected("i/o timeout");
    auto message = socket.read(stop, left);
    if (!message) return std::unexpected(message.error());
    // Parsing without exceptions turns malformed text into a discarded value, which is not an
    // object and is skipped like any foreign frame.
    auto frame = json::parse(*message, nullptr, false);
    if (!frame.is_object()) continue;
    const auto t = frame.find("type");
    const auto i = frame.find("id");
    if (t == frame.end() || !t->is_string() || *t != type || i == frame.end() || !i->is_string() || *i != id) continue;
    return frame;
  }
}

}  // namespace

std::expected<void, std::string> push_file(std::stop_token stop, const std::string& local, const std::string& as) {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(bundle.error());
  struct stat info {};
  // A first look before connecting, so a missing file, a directory or an oversized file costs no
  // connection. upload_file checks the size again on the file it opens, which may have changed
  // since.
  if (::stat(local.c_str(), &info) != 0) return std::unexpected(fmt::format("cannot stat {}: {}", local, std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is a directory; push a single file", local));
  if (info.st_size > bridge::kTransferLimit) {
    return std::unexpected(fmt::format("file is {} bytes; exceeds the {}-byte transfer limit", info.st_size,
                                       bridge::kTransferLimit));
  }
  // Without a name given, the last part of the local path is used: /tmp/a.txt goes up as a.txt.
  const std::string name = as.empty() ? std::filesystem::path(local).filename().string() : as;
  auto open = connect(stop, *bundle, "kestrelon-cli-push");
  if (!open) return std::unexpected(open.error());
  auto& socket = *open->socket;
  auto sent = upload_file(local, UploadChannel{
      .begin = [&](std::int64_t size) -> std::expected<std::string, std::string> {
        // Made anew on each call, because upload_file begins another upload on this same
        // connection when the file changed while it was read.
        auto id = request_id("push_");
        const json begin = {{"type", "upload_begin"}, {"id", id}, {"size", size}, {"dest_name", name}};
        if (auto written = socket.write(begin.dump()); !written) return std::unexpected("upload_begin: " + written.error());
        return id;
      },
      .send = [&](const nlohmann::ordered_json& frame) { return socket.write(bridge::frame_text(frame)); },
  });
  if (!sent) return std::unexpected(sent.error());
  const auto& id = *sent;
  // The wait starts once the last chunk is written, so a slow upload does not use it up. Only the
  // id that went through whole is matched; a reply to an attempt called off earlier is skipped.
  auto ack = wait_for(stop, socket, "upload_ack", id, Clock::now() + kAckWait);
  if (!ack) return std::unexpected("waiting for ack: " + ack.error());
  const auto reply = read_upload_ack(*ack);
  if (!reply.ok) return std::unexpected("zelto refused upload: " + reply.error);
  fmt::print("  ✓ pushed {} bytes → {} on your agent\n", reply.bytes, reply.path);
  return {};
}

std::expected<std::vector<RemoteFile>, std::string> list_remote(std::stop_token stop) {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(bundle.error());
  auto open = connect(stop, *bundle, "kestrelon-cli-sync");
  if (!open) return std::unexpected(open.error());
  // One request is answered by one frame holding the whole listing, so a single wait is enough.
  const auto id = request_id("ls_");
  if (auto sent = open->socket->write(json{{"type", "list_workspace"}, {"id", id}}.dump()); !sent) {
    return std::unexpected("list_workspace: " + sent.error());
  }
  auto listing = wait_for(stop, *open->socket, "workspace_listing", id, Clock::now() + kListingWait);
  if (!listing) return std::unexpected("waiting for listing: " + listing.error());
  return read_workspace_listing(*listing);
}

std::expected<void, std::string> pull_file(std::stop_token stop, const std::string& remote, const std::string& local) {
  auto bundle = load_bundle();
  if (!bundle) return std::unexpected(bundle.error());
  auto open = connect(stop, *bundle, "kestrelon-cli-sync");
  if (!open) return std::unexpected(open.error());
  auto& socket = *open->socket;
  const auto id = request_id("dl_");
  if (auto sent = socket.write(json{{"type", "download_request"}, {"id", id}, {"path", remote}}.dump()); !sent) {
    return std::unexpected("download_request: " + sent.error());
  }
  // Made absolute so that a bare name has a parent folder: a.txt in /tmp becomes /tmp/a.txt, with
  // /tmp to create and to hold the temporary.
  const std::filesystem::path target = std::filesystem::absolute(local);
  std::error_code made;
  std::filesystem::create_directories(target.parent_path(), made);
  if (made) return std::unexpected("cannot create output dir: " + made.message());
  // Kept in the target's own folder because a rename cannot cross file systems.
  std::string tmp = (target.parent_path() / (".kestrelon-pull-" + base::uuid_v4().substr(0, 13))).string();
  // A file that is replaced keeps its permissions (set-user-ID and the like are not
  // carried onto the new bytes), and its new bytes stay private until they have them; a
  // new file gets the mode the umask gives (applied to the 0666 it is made with).
  const auto existing_mode = [&target]() -> std::optional<mode_t> {
    struct stat info {};
    // lstat does not follow a link: a link at the target gives no mode to keep, and the rename
    // later replaces the link itself, not the file it points to.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mode & 0777;
  };
  std::optional<mode_t> keep_mode = existing_mode();
  // O_EXCL fails on a name that already exists, a link included, so the download is written only
  // to a file made here.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keep_mode ? 0600 : 0666);
  if (fd < 0) return std::unexpected(std::string("cannot create temp file: ") + std::strerror(errno));
  // On every way out the temporary goes; after the rename there is nothing to remove.
  struct Temp {
    // Set to -1 when the descriptor is closed by hand further down, so the destructor does not
    // close the same number again.
    int fd;
    std::string path;
    ~Temp() {
      if (fd >= 0) ::close(fd);
      ::unlink(path.c_str());
    }
  } temp{fd, tmp};

  // One deadline covers the whole download; it is not renewed by arriving chunks.
  const auto deadline = Clock::now() + kAckWait;
  std::int64_t expected_seq = 0;
  std::int64_t total = 0;
  for (;;) {
    auto chunk = wait_for(stop, socket, "download_chunk", id, deadline);
    if (!chunk) return std::unexpected("waiting for download: " + chunk.error());
    auto reply = read_download_chunk(*chunk);
    if (!reply) return std::unexpected(reply.error());
    if (!reply->error.empty()) return std::unexpected("agent refused download: " + reply->error);
    // Chunks count up from 0 without gaps, the one with eof included. After 0 and 1, a chunk
    // numbered 3 ends the pull with "got 3, expected 2", as a repeated 1 would.
    if (reply->seq != expected_seq) {
      return std::unexpected(fmt::format("out-of-order chunk: got {}, expected {}", reply->seq, expected_seq));
    }
    if (!reply->bytes.empty()) {
      // Counted before writing, so a chunk that crosses the limit never reaches the disk; a total
      // of exactly the limit still passes.
      total += static_cast<std::int64_t>(reply->bytes.size());
      if (total > bridge::kTransferLimit) return std::unexpected(fmt::format("download exceeded the {}-byte limit", bridge::kTransferLimit));
      std::string_view rest = reply->bytes;
      // A write may take only part of the bytes: if 40 of 64 are taken, the loop goes on with the
      // other 24.
      while (!rest.empty()) {
        const auto put = ::write(temp.fd, rest.data(), rest.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return std::unexpected(std::string("write to temp failed: ") + std::strerror(errno));
        rest.remove_prefix(static_cast<std::size_t>(put));
      }
    }
    // Tested after the bytes are written, because the last chunk may carry data as well.
    if (reply->eof) break;
    ++expected_seq;
  }
  // The file there now decides: it may have come or changed during the download.
  if (auto now_there = existing_mode()) keep_mode = now_there;
  // If neither look found a regular file, the mode from creation stays. If the file vanished
  // meanwhile, the mode seen first is used.
  if (keep_mode && ::fchmod(temp.fd, *keep_mode) != 0) return std::unexpected(std::string("chmod failed: ") + std::strerror(errno));
  // The bytes must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(temp.fd) != 0) return std::unexpected(std::string("fsync failed: ") + std::strerror(errno));
  // Closing can still report a failed write, so it is checked while the old file is in place.
  if (::close(std::exchange(temp.fd, -1)) != 0) return std::unexpected(std::string("close temp failed: ") + std::strerror(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(std::string("rename into place failed: ") + std::strerror(errno));
  fmt::print("  ✓ pulled {} bytes → {}\n", total, local);
  return {};
}

}  // namespace tool::transfer
