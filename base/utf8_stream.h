// Turns byte pieces that may split characters into text pieces. Complete text goes out
// at once and invalid bytes become U+FFFD at once; only a trailing sequence that more
// bytes could still complete is held back for the next piece.
#pragma once

#include <string>
#include <string_view>

namespace base::utf8 {

class StreamDecoder {
 public:
  // The text that `bytes`, after what was held, completes; empty when nothing is.
  std::string push(std::string_view bytes);
  // The held tail at the end of the stream, decoded lossily (U+FFFD).
  std::string finish();

 private:
  std::string held_;
};

}  // namespace base::utf8
