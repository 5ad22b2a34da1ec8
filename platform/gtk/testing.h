// Test access to the GTK backend: what a test needs to play a page the application
// never shows itself. Not for application code.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::gtk::testing {

// Loads `html` as the page at `base_uri` (another origin) into an app window, letting
// this one navigation past the window's guard.
std::expected<void, Error> load_foreign_page(Window& window, std::string_view html, std::string_view base_uri);

// The proof the app script puts in its messages, so a test can forge a well-formed one.
std::expected<std::string, Error> bridge_token(Window& window);

}  // namespace platform::gtk::testing
