// The error value of a command that threw: a record like a command's own errors, but
// without the exception's text, which can hold paths and library internals; the log
// keeps the cause.
#pragma once

#include <string>
#include <string_view>

#include "platform/invocation.h"

namespace platform {

inline Json command_failure(std::string_view command) {
  return Json{{"kind", "internal"}, {"detail", "command " + std::string(command) + " failed"}};
}

}  // namespace platform
