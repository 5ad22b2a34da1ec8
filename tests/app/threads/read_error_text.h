// A reader's error without the parser's "at line 1 column N" tail, which moves with the body.
#pragma once

#include <string>

inline std::string without_position(const std::string& message) {
  return message.substr(0, message.rfind(" at line 1 column "));
}
