/*
 * Answers requests for a local file by sending it in numbered chunks through the caller's send
 * function. Both handlers take the same path: examine asks the file policy and checks the file,
 * open_checked_file opens the resolved path, and stream_file reads it piece by piece into a
 * ChunkFrameWriter. A read answers with file_chunk frames alone, while a pull first announces the
 * size with upload_begin. Failures before or during reading are sent as a closing frame that
 * carries the error.
 */
#include "cli/handler/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "cli/bridge/chunk_frames.h"
#include "cli/shell/file_gate/checked_open.h"
#include "cli/shell/daemon_log.h"

namespace tool::handler {

namespace {

using bridge::kChunkBytes;
using bridge::kTransferLimit;

// What examine hands on: the path as the policy resolved it, which the handlers open in place of
// the requested text, and the size at the time of the check.
struct Examined {
  std::string resolved;
  std::int64_t size = 0;
};

// The gate, then the three checks a transfer makes before it opens anything.
std::expected<Examined, std::string> examine(const shell::FilePolicy& policy, std::string_view path,
                                             std::string_view what, std::string_view label) {
  // The policy comes first, so a denied path is not even looked up by the stat below and the
  // answer carries the policy's reason alone.
  const auto decision = policy.decide(path, shell::FileAccess::read);
  if (!decision.allowed) {
    shell::logf("agent-shell: {} DENIED {}: {}", what, path, decision.reason);
    return std::unexpected(fmt::format("{} denied: {}", label, decision.reason));
  }
  struct stat info {};
  if (::stat(decision.resolved.c_str(), &info) != 0) {
    return std::unexpected(std::string("cannot stat file: ") + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected("path is a directory, not a file");
  // A file of exactly kTransferLimit bytes still passes. This is an early refusal; stream_file
  // counts again while reading.
  if (info.st_size > kTransferLimit) {
    return std::unexpected(
        fmt::format("file is {} bytes; exceeds the {}-byte transfer limit", info.st_size, kTransferLimit));
  }
  return Examined{decision.resolved, static_cast<std::int64_t>(info.st_size)};
}

// Keeps a failing connection apart from a failing file, because the handlers can still report the
// second over the connection but hardly the first.
enum class StreamEnd { done, send_failed, failed };
struct StreamOutcome {
  StreamEnd end = StreamEnd::done;
  std::string error;
};

using SendPiece = std::function<std::expected<void, std::string>(std::int64_t seq, std::string_view bytes, bool eof)>;

// Reads `fd` to its end, handing each piece to `send_piece` and then the empty last
// piece with eof. The file may grow while it is read: the limit holds anyway.
StreamOutcome stream_file(int fd, const SendPiece& send_piece) {
  // One buffer serves all pieces, so send_piece must be done with its bytes when it returns; the
  // next read overwrites them.
  std::string buffer(kChunkBytes, '\0');
  std::int64_t total = 0;
  std::int64_t seq = 0;
  for (;;) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any byte arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return {StreamEnd::failed, std::string("read error: ") + std::strerror(errno)};
    }
    if (got == 0) {
      // The end is its own frame: with full reads, a file of kChunkBytes + 10 bytes gives seq 0
      // full, seq 1 with 10 bytes and seq 2 empty with eof. An empty file gives just seq 0 with
      // eof.
      if (auto sent = send_piece(seq, {}, true); !sent) return {StreamEnd::send_failed, sent.error()};
      return {};
    }
    total += got;
    // Checked before sending, so the piece that crosses the limit never goes out.
    if (total > kTransferLimit) return {StreamEnd::failed, "file grew past the transfer limit mid-read"};
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (auto sent = send_piece(seq, piece, false); !sent) return {StreamEnd::send_failed, sent.error()};
    ++seq;
  }
}

}  // namespace

void handle_read_file(const shell::FilePolicy& policy, std::string_view id, std::string_view path,
                      const bridge::SendText& send) {
  // An error frame also sets eof, so the receiver sees the transfer end. Its own send result is
  // dropped, as there is nowhere left to report it.
  const auto fail = [&](std::string_view error) {
    (void)send(bridge::frame_text(bridge::file_chunk_frame(id, 0, "", true, error)));
  };
  auto examined = examine(policy, path, "read", "read");
  if (!examined) return fail(examined.error());
  auto file = shell::open_checked_file(examined->resolved);
  if (!file) return fail("cannot open file: " + file.error());
  shell::logf("agent-shell: reading {} ({} bytes)", examined->resolved, examined->size);
  bridge::ChunkFrameWriter writer(bridge::ChunkFrameWriter::Kind::file_chunk, id);
  const auto outcome = stream_file(file->fd.get(), [&](std::int64_t seq, std::string_view bytes, bool eof) {
    return send(writer.frame(seq, bytes, eof));
  });
  // A send failure is not answered, since the error would have to travel through the same send.
  if (outcome.end == StreamEnd::failed) fail(outcome.error);
}

void handle_pull_file(const shell::FilePolicy& policy, std::string_view id, std::string_view path,
                      const bridge::SendText& send) {
  const auto fail = [&](std::string_view error) {
    (void)send(bridge::frame_text(bridge::upload_frame(
        {.type = "upload_chunk", .id = std::string(id), .eof = true, .error = std::string(error)})));
  };
  auto examined = examine(policy, path, "pull", "pull");
  if (!examined) return fail(examined.error());
  // The announcement has to precede the chunks, and it goes out before the file is opened. If
  // opening then fails, the upload is closed by the upload_chunk from fail, with eof and the
  // error.
  if (auto begun = send(
          bridge::frame_text(bridge::upload_frame({.type = "upload_begin", .id = std::string(id), .size = examined->size})));
      !begun) {
    return fail("upload_begin failed: " + begun.error());
  }
  auto file = shell::open_checked_file(examined->resolved);
  if (!file) return fail("cannot open file: " + file.error());
  shell::logf("agent-shell: uploading {} ({} bytes)", examined->resolved, examined->size);
  bool last_frame = false;
  bridge::ChunkFrameWriter writer(bridge::ChunkFrameWriter::Kind::upload_chunk, id);
  const auto outcome = stream_file(file->fd.get(), [&](std::int64_t seq, std::string_view bytes, bool eof) {
    // Noted before the send, so that after a failure it tells whether the closing frame or an
    // earlier one was lost.
    last_frame = eof;
    return send(writer.frame(seq, bytes, eof));
  });
  if (outcome.end == StreamEnd::failed) return fail(outcome.error);
  // A lost closing frame is not reported again: the connection is gone.
  if (outcome.end == StreamEnd::send_failed && !last_frame) fail("upload_chunk failed: " + outcome.error);
}

}  // namespace tool::handler
