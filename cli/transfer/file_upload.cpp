#include "cli/transfer/file_upload.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/file_version.h"
#include "base/unique_fd.h"
#include "cli/bridge/frames.h"

namespace tool::transfer {
namespace {

// A file written this very moment is waited out for up to this many clock ticks.
constexpr int kUploadTicksToSettle = 50;

std::chrono::nanoseconds file_clock_tick() {
  timespec resolution{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::chrono::milliseconds(4);
  return std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
}

// The file's state once it was last changed in an earlier clock tick; none while it
// keeps being written.
std::expected<std::optional<struct stat>, std::string> settled_upload_state(int fd) {
  for (int tick = 0; tick < kUploadTicksToSettle; ++tick) {
    auto looked = base::file_version::look(fd);
    if (!looked) return std::unexpected(std::string("cannot stat file: ") + std::strerror(looked.error()));
    if (looked->settled) return looked->info;
    std::this_thread::sleep_for(file_clock_tick());
  }
  return std::nullopt;
}

// One upload of the file open as `fd`: its chunks, and the last frame with eof only when
// the file is still the version it was at the start. Answers the upload's id, or none
// when the file changed meanwhile.
std::expected<std::optional<std::string>, std::string> send_upload_once(int fd, const std::string& path, const UploadChannel& channel) {
  auto before = settled_upload_state(fd);
  if (!before) return std::unexpected(before.error());
  if (!*before) return std::nullopt;
  if ((*before)->st_size > bridge::kTransferLimit) {
    return std::unexpected(fmt::format("file is {} bytes; exceeds the {}-byte transfer limit", (*before)->st_size,
                                       bridge::kTransferLimit));
  }
  auto id = channel.begin((*before)->st_size);
  if (!id) return std::unexpected(id.error());
  const auto call_off = [&](const std::string& error) {
    (void)channel.send(bridge::upload_frame({.type = "upload_chunk", .id = *id, .eof = true, .error = error}));
  };
  std::string buffer(bridge::kChunkBytes, '\0');
  for (std::int64_t seq = 0;;) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const auto error = std::string("read error: ") + std::strerror(errno);
      call_off(error);
      return std::unexpected(error);
    }
    if (got == 0) {
      auto after = base::file_version::look(fd);
      if (!after || !base::file_version::same_version(**before, after->info)) {
        call_off(fmt::format("{} changed while it was read; it is sent again", path));
        return std::nullopt;
      }
      (void)channel.send(bridge::upload_frame({.type = "upload_chunk", .id = *id, .seq = seq, .eof = true}));
      return *id;
    }
    const auto frame = bridge::upload_frame(
        {.type = "upload_chunk", .id = *id, .seq = seq,
         .data = base::base64::encode(std::string_view(buffer.data(), static_cast<std::size_t>(got)))});
    if (auto sent = channel.send(frame); !sent) {
      const auto error = "upload_chunk: " + sent.error();
      call_off(error);
      return std::unexpected(error);
    }
    ++seq;
  }
}

}  // namespace

std::expected<std::string, std::string> upload_file(const std::string& path, const UploadChannel& channel) {
  for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
    // Opened again each time: a file replaced meanwhile is sent as it is now.
    const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::unexpected(std::string("cannot open file: ") + std::strerror(errno));
    auto sent = send_upload_once(file.get(), path, channel);
    if (!sent) return std::unexpected(sent.error());
    if (*sent) return **sent;
  }
  return std::unexpected(fmt::format("{} kept changing while it was read; push it again once it holds still", path));
}

}  // namespace tool::transfer
