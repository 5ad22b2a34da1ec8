// The fast chunk reader and writer against the general ones. Whatever the fast reader
// takes, the general reader must read as the same write_chunk; whatever the fast
// writer writes must be, byte for byte, what the general writer gives for that frame.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "cli/bridge/chunk_frames.h"
#include "cli/bridge/frames.h"

namespace {

using tool::bridge::ChunkFrameWriter;

void check_reader(std::string_view message) {
  const auto fast = tool::bridge::read_write_chunk(message);
  if (!fast) return;
  const auto general = tool::bridge::decode_in_frame(message);
  if (!general || general->type != "write_chunk") std::abort();
  if (general->id != fast->id || general->seq != fast->seq || general->data != fast->data ||
      general->eof != fast->eof) {
    std::abort();
  }
}

// The input up to its first line feed is the id, the rest the chunk's bytes.
void check_writer(std::string_view input) {
  const auto cut = input.find('\n');
  const auto id = input.substr(0, cut);
  const auto bytes = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const auto seq = static_cast<std::int64_t>(input.size() % 3);
  const bool eof = input.size() % 2 == 1;
  const auto data = base::base64::encode(bytes);

  ChunkFrameWriter file(ChunkFrameWriter::Kind::file_chunk, id);
  if (file.frame(seq, bytes, eof) != tool::bridge::frame_text(tool::bridge::file_chunk_frame(id, seq, data, eof))) {
    std::abort();
  }
  ChunkFrameWriter upload(ChunkFrameWriter::Kind::upload_chunk, id);
  const auto general = tool::bridge::upload_frame(
      {.type = "upload_chunk", .id = std::string(id), .seq = seq, .data = data, .eof = eof});
  if (upload.frame(seq, bytes, eof) != tool::bridge::frame_text(general)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reader(input);
  check_writer(input);
  return 0;
}
