/*
 * Joins each piece to the held bytes, splits off an incomplete tail and decodes the rest.
 */
#include "base/utf8_stream.h"

#include "base/utf8.h"

namespace base::utf8 {

std::string StreamDecoder::push(std::string_view bytes) {
  std::string joined;
  if (!held_.empty()) {
    // `bytes` will view `joined`, so reassigning held_ below cannot disturb it.
    joined = std::move(held_);
    joined.append(bytes);
    bytes = joined;
  }
  const std::size_t tail = incomplete_tail_length(bytes);
  held_.assign(bytes.substr(bytes.size() - tail));
  return decode_lossy(bytes.substr(0, bytes.size() - tail));
}

std::string StreamDecoder::finish() {
  std::string text = decode_lossy(held_);
  held_.clear();
  return text;
}

}  // namespace base::utf8
