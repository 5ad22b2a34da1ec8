// A command's answer as one text a test compares: "ok:" and the value, or "err:" and the error.
#pragma once

#include <string>

#include "platform/platform.h"

inline std::string text_of(const platform::Answer& answer) {
  return answer ? "ok:" + answer->dump() : "err:" + answer.error().dump();
}
