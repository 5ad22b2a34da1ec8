// The writes the agent makes on this machine: write_file_begin opens an upload into a
// temporary file beside the target, write_chunk frames fill it in order, and the last
// one puts it in place by a rename, so a partial file never appears under the final
// name. The first failure ends an upload: it is answered once, its temporary file goes,
// and its later chunks are dropped. Uploads left open when the registry ends (the
// connection closed), left waiting too long or replaced by a new begin under the same
// id are removed too. Only so many may be open at once: the next begin is refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cli/bridge/chunk_frames.h"
#include "cli/bridge/frames.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::handler {

class Upload;

struct UploadLimits {
  std::size_t open = 16;  // uploads open at once; each holds two descriptors and a file
  // An upload that gets no chunk for this long is abandoned.
  std::chrono::milliseconds idle = std::chrono::minutes(2);
};

class Uploads {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit Uploads(UploadLimits limits = {}, Now now = std::chrono::steady_clock::now);
  ~Uploads();
  Uploads(const Uploads&) = delete;
  Uploads& operator=(const Uploads&) = delete;

  // Answers a refusal with a failing write_ack; nothing is sent when accepted.
  void begin(const shell::FilePolicy& policy, const bridge::InFrame& frame, const bridge::SendFrame& send);
  // A chunk for an id with no open upload is dropped without an answer.
  void chunk(const bridge::WriteChunk& frame, const bridge::SendFrame& send);
  // Ends the uploads that have waited too long for their next chunk; their temporary
  // files go and their later chunks are dropped, as after a failure. The read loop
  // calls it for every message it handles (all but the exec frames the socket's I/O
  // thread takes), so no timer holds a thread for it.
  void abandon_idle();

  std::size_t open_count() const { return open_.size(); }

 private:
  struct Open {
    std::unique_ptr<Upload> upload;
    std::chrono::steady_clock::time_point last_chunk;
  };

  UploadLimits limits_;
  Now now_;
  std::map<std::string, Open, std::less<>> open_;
  std::string decoded_;  // one chunk's bytes, its room kept from chunk to chunk
};

}  // namespace tool::handler
