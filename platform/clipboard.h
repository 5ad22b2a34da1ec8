// The system clipboard's text.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Main thread only; reading is asynchronous so the loop never waits on another program.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // `done` runs on the main thread with the text, or empty when the clipboard holds none.
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
  virtual std::expected<void, Error> write_text(std::string_view text) = 0;
};

}  // namespace platform
