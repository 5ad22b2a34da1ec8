// The page side of the command bridge: the script every app page gets, the messages it
// posts, the messages delivered back, and which pages count as the app's own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/invocation.h"
#include "platform/page_message.h"

namespace platform::internal {

inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kMessageChannel = "kestrelon";

// One invocation as a page posted it.
struct PageRequest {
  std::string page;  // the page instance's random id
  std::uint64_t id = 0;
  std::string name;
  Payload payload;
};

// The call a message named: where its answer goes.
struct PageCall {
  std::string page;
  std::uint64_t id = 0;
  std::string name;
};

// Why a message was not taken. `call` is there when the message proved the page token
// and named its call: the page then waits for an answer, and gets this refusal.
struct PageRefusal {
  std::string why;
  std::optional<PageCall> call;
};

// The script injected at document start into the top frame of app pages. It defines
// window.__kestrelon = { invoke, listen } and proves its messages with `token`, which
// no other frame or page can read.
std::string page_script(std::string_view token);

// Reads a posted message {token, page, id, name, args | bytes}; refuses a wrong token.
// A message whose arguments cannot be taken (not JSON, nested too deeply) is still
// refused to its call when the members before its arguments name one.
std::expected<PageRequest, PageRefusal> parse_page_request(std::string_view text,
                                                           std::string_view token);

// The error value a refused call is answered with: "Command {name} refused: {why}".
Json refused_call(std::string_view name, std::string_view why);

// A script that hands `message` to the page's bridge.
std::string delivery_script(const PageMessage& message);

// "scheme://localhost/…": a page of the app's own files.
bool is_app_page(std::string_view uri, std::string_view scheme);

// Checks a window's page reference (a relative path with optional query and fragment)
// and makes it the absolute URL under the app's scheme.
std::expected<std::string, Error> app_page_url(std::string_view scheme, std::string_view page);

}  // namespace platform::internal
