// One ask through the agent gateway: send the request, then, by output mode, copy the
// event stream raw, or read it into the reply (writing fragments as they arrive in
// stream mode). Failures are the messages the user (and the desktop application, which
// sorts them by their first words) sees after "error: ".
#pragma once

#include <expected>
#include <stop_token>
#include <string>

#include "cli/ask/ask_limits.h"
#include "cli/ask/gateway_request.h"
#include "cli/ask/output.h"
#include "cli/ask/sse_reply_reader.h"
#include "cli/identity/bundle.h"

namespace tool::ask {

struct BridgeCall {
  OutputMode mode = OutputMode::buffered;
  Output* out = nullptr;  // required in stream and raw mode
  AskLimits limits;
  SseReplyReader::LineTap debug_tap;  // sees every line in the parsed modes; may be empty
  std::stop_token stop;               // ends the exchange early (a daemon shutting down)
};

struct AskError {
  std::string message;
};

// The reply text: empty in raw mode, where the bytes went to `out` as they came.
std::expected<std::string, AskError> call_gateway(const identity::Bundle& bundle, const GatewayAsk& ask,
                                                  const BridgeCall& call);

}  // namespace tool::ask
