// The error values of a command that threw or ended without answering: records like a
// command's own errors, but without the exception's text, which can hold paths and
// library internals; the log keeps the cause.
#pragma once

#include <string>
#include <string_view>

#include "platform/invocation.h"

namespace platform {

inline Json command_failure(std::string_view command) {
  return Json{{"kind", "internal"}, {"detail", "command " + std::string(command) + " failed"}};
}

inline Json command_unanswered(std::string_view command) {
  return Json{{"kind", "internal"}, {"detail", "command " + std::string(command) + " ended without an answer"}};
}

}  // namespace platform
