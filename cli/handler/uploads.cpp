#include "cli/handler/uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "cli/shell/file_gate/checked_open.h"
#include "cli/shell/daemon_log.h"

namespace tool::handler {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

std::string errno_text() { return std::strerror(errno); }

}  // namespace

// One open upload. Until it is put in place, its temporary file is removed whenever
// the upload ends, however it ends.
class Upload {
 public:
  // Takes ownership of `tmp`, held raw so that the close before the rename is checked.
  Upload(std::string path, base::UniqueFd folder, std::string leaf, std::string tmp_name, int tmp)
      : path_(std::move(path)),
        folder_(std::move(folder)),
        leaf_(std::move(leaf)),
        tmp_name_(std::move(tmp_name)),
        tmp_(tmp) {}

  ~Upload() {
    if (tmp_ >= 0) ::close(tmp_);
    if (!placed_) ::unlinkat(folder_.get(), tmp_name_.c_str(), 0);
  }
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  // Appends one chunk, decoded into `decoded`; a failure is the text of the failing ack.
  std::expected<void, std::string> write(const bridge::WriteChunk& frame, std::string& decoded) {
    if (frame.seq != next_seq_) {
      return std::unexpected(fmt::format("out-of-order chunk: got seq {}, expected {}", frame.seq, next_seq_));
    }
    ++next_seq_;
    if (frame.data.empty()) return {};
    if (auto bytes = base::base64::decode_into(frame.data, decoded); !bytes) {
      return std::unexpected("bad base64 in chunk: " + bytes.error());
    }
    written_ += static_cast<std::int64_t>(decoded.size());
    if (written_ > bridge::kTransferLimit) return std::unexpected("upload exceeded the transfer limit");
    std::string_view rest = decoded;
    while (!rest.empty()) {
      const auto put = ::write(tmp_, rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return std::unexpected("write to temp failed: " + errno_text());
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
  }

  // The file it replaces keeps its permissions; a new file gets 0644.
  std::expected<void, std::string> place() {
    if (::fsync(tmp_) != 0) return std::unexpected("fsync failed: " + errno_text());
    mode_t mode = kNewFileMode;
    struct stat existing {};
    if (::fstatat(folder_.get(), leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
      mode = existing.st_mode & 0777;
    }
    if (::fchmod(tmp_, mode) != 0) return std::unexpected("chmod failed: " + errno_text());
    if (::close(std::exchange(tmp_, -1)) != 0) return std::unexpected("close temp failed: " + errno_text());
    if (::renameat(folder_.get(), tmp_name_.c_str(), folder_.get(), leaf_.c_str()) != 0) {
      return std::unexpected("rename into place failed: " + errno_text());
    }
    placed_ = true;
    ::fsync(folder_.get());
    return {};
  }

  const std::string& path() const { return path_; }
  std::int64_t written() const { return written_; }

 private:
  std::string path_;
  base::UniqueFd folder_;
  std::string leaf_;
  std::string tmp_name_;
  int tmp_;
  std::int64_t written_ = 0;
  std::int64_t next_seq_ = 0;
  bool placed_ = false;
};

Uploads::Uploads(UploadLimits limits, Now now) : limits_(limits), now_(std::move(now)) {}
Uploads::~Uploads() = default;

void Uploads::abandon_idle() {
  const auto now = now_();
  std::erase_if(open_, [&](const auto& entry) {
    if (now - entry.second.last_chunk < limits_.idle) return false;
    shell::logf("agent-shell: write of {} abandoned: no chunk for {}", entry.second.upload->path(),
                shell::log_seconds(now - entry.second.last_chunk));
    return true;
  });
}

void Uploads::begin(const shell::FilePolicy& policy, const bridge::InFrame& frame, const bridge::SendFrame& send) {
  // A begin under an id in use ends the older upload first.
  open_.erase(frame.id);
  const auto refuse = [&](const std::string& error) { (void)send(bridge::write_ack_frame(frame.id, 0, false, "", error)); };
  if (open_.size() >= limits_.open) {
    return refuse(fmt::format("too many uploads open at once (the limit is {}); finish one first", limits_.open));
  }
  const auto decision = policy.decide(frame.path, shell::FileAccess::write);
  if (!decision.allowed) {
    shell::logf("agent-shell: write DENIED {}: {}", frame.path, decision.reason);
    return refuse("write denied: " + decision.reason);
  }
  if (frame.size > bridge::kTransferLimit) {
    return refuse(
        fmt::format("declared size {} exceeds the {}-byte transfer limit", frame.size, bridge::kTransferLimit));
  }
  const std::filesystem::path target(decision.resolved);
  const auto folder_path = target.parent_path();
  // The missing folders are made from the checked folder above each, never by path: a
  // link swapped in after the decision must not make them somewhere else.
  auto folder = shell::make_checked_folder(folder_path.string(), kFolderMode);
  if (!folder) return refuse("cannot create target dir: " + folder.error());
  std::string tmp_name;
  int tmp = -1;
  for (int attempt = 0; attempt < 8 && tmp < 0; ++attempt) {
    tmp_name = ".kestrelon-upload-" + base::uuid_v4().substr(0, 13);
    tmp = ::openat(folder->get(), tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (tmp < 0 && errno != EEXIST) break;
  }
  if (tmp < 0) return refuse("cannot create temp file: " + errno_text());
  shell::logf("agent-shell: writing {} (declared {} bytes)", decision.resolved, frame.size);
  open_.emplace(frame.id, Open{std::make_unique<Upload>(decision.resolved, std::move(*folder),
                                                        target.filename().string(), std::move(tmp_name), tmp),
                                now_()});
}

void Uploads::chunk(const bridge::WriteChunk& frame, const bridge::SendFrame& send) {
  const auto found = open_.find(frame.id);
  if (found == open_.end()) return;
  found->second.last_chunk = now_();
  Upload& upload = *found->second.upload;
  auto written = upload.write(frame, decoded_);
  if (written && !frame.eof) return;
  if (written) written = upload.place();
  if (!written) {
    open_.erase(found);
    (void)send(bridge::write_ack_frame(frame.id, 0, false, "", written.error()));
    return;
  }
  shell::logf("agent-shell: wrote {} ({} bytes)", upload.path(), upload.written());
  (void)send(bridge::write_ack_frame(frame.id, upload.written(), true, upload.path(), ""));
  open_.erase(found);
}

}  // namespace tool::handler
