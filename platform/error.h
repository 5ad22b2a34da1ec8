// The platform's failure value: a message fit for logs and, where a page asked, for the page.
#pragma once

#include <string>

namespace platform {

struct Error {
  std::string message;
};

}  // namespace platform
