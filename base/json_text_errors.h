// Where and how reading a JSON text failed: positions for every message, and our wording
// for the parser's syntax errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base::json::detail {

// The byte offset just past the token of the `event`-th parse event (counted from 1),
// found by parsing `text` again up to that event. Only failures pay for it.
std::size_t event_end(std::string_view text, std::size_t event);

// `message` + " at line L column C" for the byte offset `offset` (bytes read so far).
std::string at_position(std::string_view message, std::string_view text, std::size_t offset);

// Our text for a syntax error the parser reported.
std::string_view syntax_message(const nlohmann::json::exception& error);

}  // namespace base::json::detail
