/*
 * Parses untrusted text without exceptions, turning both syntax errors and excessive nesting into
 * an empty result.
 */
#include "app/chat/outside_json.h"

namespace app::chat {

std::optional<nlohmann::json> parse_outside_json(std::string_view text) {
  bool too_deep = false;
  auto guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    // Depth starts at 0, so a 129th level trips this. Returning false merely discards a value; the
    // flag rejects the whole document.
    if (opens && depth >= kMaxOutsideJsonDepth) too_deep = true;
    return !too_deep;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace app::chat
