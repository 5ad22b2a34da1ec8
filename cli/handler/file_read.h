// read_file and pull_file: a local file, through the file gate, streamed to the agent
// in chunks of 1 MiB, one chunk in memory at a time.
#pragma once

#include <string_view>

#include "cli/bridge/chunk_frames.h"
#include "cli/bridge/frames.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::handler {

// "file_chunk" frames; a failure is one frame with seq 0, eof and the error.
void handle_read_file(const shell::FilePolicy& policy, std::string_view id, std::string_view path,
                      const bridge::SendText& send);

// "upload_begin" then "upload_chunk" frames; a failure is one "upload_chunk" with eof
// and the error.
void handle_pull_file(const shell::FilePolicy& policy, std::string_view id, std::string_view path,
                      const bridge::SendText& send);

}  // namespace tool::handler
