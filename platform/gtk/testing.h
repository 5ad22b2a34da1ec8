// Test access to the GTK backend: what a test needs to play a page the application
// never shows itself. Not for application code.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::gtk::testing {

// Loads `html` as the page at `base_uri` (another origin) into an app window, letting
// this one navigation past the window's guard.
std::expected<void, Error> load_foreign_page(Window& window, std::string_view html, std::string_view base_uri);

// The proof the app script puts in its messages, so a test can forge a well-formed one.
std::expected<std::string, Error> bridge_token(Window& window);

// Runs `script` in the page of `window`'s child view `label`, as Window::evaluate_script.
std::expected<void, Error> evaluate_in_child_view(Window& window, std::string_view label, std::string_view script,
                                                  Window::ScriptDone done);

// Where the child view is laid out: its top-left in the app page's view and its size,
// in logical pixels; empty until it has been laid out.
struct LaidOut {
  Point position;
  Size size;
};
std::expected<std::optional<LaidOut>, Error> child_view_layout(Window& window, std::string_view label);

}  // namespace platform::gtk::testing
