// Steps for GUI tests on the GTK backend's own loop: timers, waiting for a page's state,
// and an app run with a time limit.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace gui_test {

using Evaluate = std::function<std::expected<void, platform::Error>(std::string_view script, platform::Window::ScriptDone)>;

bool has_display();

// Runs `task` on the loop after `ms` milliseconds.
void after(unsigned ms, std::function<void()> task);

// Evaluates `script` every 20 ms until its value satisfies `accept`, then runs `next`.
void wait_for(Evaluate evaluate, std::string script, std::function<bool(const platform::Json&)> accept,
              std::function<void()> next);
void wait_for(std::shared_ptr<platform::Window> window, std::string script,
              std::function<bool(const platform::Json&)> accept, std::function<void()> next);

// Builds the app on the GTK backend and runs its loop until a step requests exit (a
// test failure after 20 s); expects exit code 0.
void run_app(platform::Builder builder, platform::AppConfig config);

}  // namespace gui_test
