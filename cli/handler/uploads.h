// The writes the agent makes on this machine: write_file_begin opens an upload into a
// temporary file beside the target, write_chunk frames fill it in order, and the last
// one puts it in place by a rename, so a partial file never appears under the final
// name. The first failure ends an upload: it is answered once, its temporary file goes,
// and its later chunks are dropped. Uploads left open when the registry ends (the
// connection closed) or replaced by a new begin under the same id are removed too.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cli/bridge/chunk_frames.h"
#include "cli/bridge/frames.h"
#include "cli/shell/file_policy.h"

namespace tool::handler {

class Upload;

class Uploads {
 public:
  Uploads();
  ~Uploads();
  Uploads(const Uploads&) = delete;
  Uploads& operator=(const Uploads&) = delete;

  // Answers a refusal with a failing write_ack; nothing is sent when accepted.
  void begin(const shell::FilePolicy& policy, const bridge::InFrame& frame, const bridge::SendFrame& send);
  // A chunk for an id with no open upload is dropped without an answer.
  void chunk(const bridge::WriteChunk& frame, const bridge::SendFrame& send);

  std::size_t open_count() const { return open_.size(); }

 private:
  std::map<std::string, std::unique_ptr<Upload>, std::less<>> open_;
  std::string decoded_;  // one chunk's bytes, its room kept from chunk to chunk
};

}  // namespace tool::handler
