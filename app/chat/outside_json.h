// Decoding JSON text that arrives from outside (the event stream, websocket frames):
// one document, nothing after it, nesting bounded so that a hostile document cannot
// exhaust the stack of whoever walks it later.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::chat {

inline constexpr int kMaxOutsideJsonDepth = 128;

// None for text that is not exactly one JSON document, or one nested too deeply.
std::optional<nlohmann::json> parse_outside_json(std::string_view text);

}  // namespace app::chat
