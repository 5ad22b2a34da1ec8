// What the backend sends a page: events and command answers, on one ordered queue per
// window.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/invocation.h"

namespace platform {

struct PageEvent {
  std::string event;
  Json payload;
};

struct PageAnswer {
  std::string page;  // the page instance that asked; a reloaded page ignores old answers
  std::uint64_t id = 0;
  Answer answer;
};

using PageMessage = std::variant<PageEvent, PageAnswer>;

}  // namespace platform
