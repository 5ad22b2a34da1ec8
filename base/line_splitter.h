#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/utf8_stream.h"

namespace base {

// Cuts a byte stream into lines at each line feed (a carriage return before it goes
// too); bytes that are not UTF-8 become U+FFFD and the reading goes on.
class LineSplitter {
 public:
  void push(std::string_view bytes, const std::function<void(std::string_view)>& on_line);
  // The last line when the stream did not end with a line feed.
  void finish(const std::function<void(std::string_view)>& on_line);

 private:
  utf8::StreamDecoder decoder_;
  std::string pending_;
};

}  // namespace base
