// The time limits of one ask. Defaults hold for an agent that answers within minutes
// and a stream that may run for two hours; the idle limit and the ceiling can be
// changed through the environment on every ask.
#pragma once

#include <chrono>
#include <string_view>

namespace tool::ask {

using namespace std::chrono_literals;

inline constexpr std::string_view kIdleTimeoutVariable = "KESTRELON_BRIDGE_IDLE_TIMEOUT";
inline constexpr std::string_view kCeilingVariable = "KESTRELON_BRIDGE_CEILING";

enum class OutputMode {
  buffered,  // the whole reply printed at the end
  stream,    // reply text printed as it arrives
  raw,       // the gateway's event-stream bytes copied as received
};

struct AskLimits {
  std::chrono::milliseconds whole_ask;  // from the request to the last byte
  // The HTTP exchange of a buffered ask, body included; the streamed modes have only
  // the whole-ask limit.
  std::chrono::milliseconds exchange;
  std::chrono::milliseconds idle;     // no new data
  std::chrono::milliseconds ceiling;  // the whole event stream (parsed modes)
};

// The variable's value as decimal seconds (optional sign, digits); a positive value
// wins, anything else (unset, empty, malformed, zero, negative) gives `fallback`.
std::chrono::seconds env_duration(std::string_view name, std::chrono::seconds fallback);

// The defaults for `mode` with the two overrides read now.
AskLimits ask_limits(OutputMode mode);

}  // namespace tool::ask
