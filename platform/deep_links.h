// Links of the application's own URL schemes ("kestrelon://…") opened from outside. On
// Linux they arrive as command-line arguments; a second start of the program hands
// them to the running one and ends.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

using UrlsOpened = std::function<void(const std::vector<std::string>& urls)>;

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // Makes the system start this program for links of `scheme` (one of the app's schemes).
  virtual std::expected<void, Error> register_scheme(std::string_view scheme) = 0;
  // Called on the main thread for each batch of links, never before the setup hook
  // has run. Links of other schemes are dropped before they get here.
  virtual void on_open(UrlsOpened handler) = 0;
  // The most recent batch (the links the program was started with, until another comes).
  virtual std::vector<std::string> current() const = 0;
};

}  // namespace platform
