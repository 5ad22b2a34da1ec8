// The frames that carry file content, read and written without a JSON tree: each one
// holds up to a megabyte of Base64, and parsing that into a tree, copying it out and
// dumping it again costs several times what the websocket itself does.
//
// The reader takes only the plain shape peers send (exact lower-case keys, each once,
// texts without escapes) and leaves everything else to decode_in_frame, so whatever it
// reads, decode_in_frame reads the same. The writer gives byte for byte the text that
// frame_text gives for the same frame.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tool::bridge {

// Writes one frame's text whole on the connection; fails once the connection is gone.
using SendText = std::function<std::expected<void, std::string>(std::string_view text)>;

// A write_chunk frame; the views point into the message it was read from.
struct WriteChunk {
  std::string_view id;
  std::int64_t seq = 0;
  std::string_view data;  // Base64, not yet checked
  bool eof = false;
};

// None when `message` is not a write_chunk of the plain shape: the caller then hands it
// to decode_in_frame, which decides what it is.
std::optional<WriteChunk> read_write_chunk(std::string_view message);

// The data frames of one read_file ("file_chunk") or pull_file ("upload_chunk"), built
// in one buffer kept for the whole transfer. Frames with an error stay with the general
// writer.
class ChunkFrameWriter {
 public:
  enum class Kind { file_chunk, upload_chunk };
  ChunkFrameWriter(Kind kind, std::string_view id);

  // The frame with `bytes` as its data; valid until the next call.
  std::string_view frame(std::int64_t seq, std::string_view bytes, bool eof);

 private:
  Kind kind_;
  std::string head_;  // {"type":…,"id":…
  std::string text_;
};

}  // namespace tool::bridge
