// The page side of the command bridge: the script every app page gets, the messages it
// posts, the messages delivered back, and which pages count as the app's own.
#pragma once

#include <cstdint>
#include <expected>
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

// The script injected at document start into the top frame of app pages. It defines
// window.__kestrelon = { invoke, listen } and proves its messages with `token`, which
// no other frame or page can read.
std::string page_script(std::string_view token);

// Reads a posted message {token, page, id, name, args | bytes}; refuses a wrong token.
std::expected<PageRequest, std::string> parse_page_request(std::string_view text,
                                                           std::string_view token);

// A script that hands `message` to the page's bridge.
std::string delivery_script(const PageMessage& message);

// "scheme://localhost/…": a page of the app's own files.
bool is_app_page(std::string_view uri, std::string_view scheme);

// Checks a window's page reference (a relative path with optional query and fragment)
// and makes it the absolute URL under the app's scheme.
std::expected<std::string, Error> app_page_url(std::string_view scheme, std::string_view page);

}  // namespace platform::internal
