/*
 * Lets a test write GUI steps as callbacks on the GLib main loop. Waiting is done by evaluating a
 * script again and again from timers until its value is accepted, so the loop is not blocked.
 * run_app drives the app until it exits and sets the overall time limit, which the polls rely on
 * because they have none of their own.
 */
#include "gui_support.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "platform/gtk/gtk_app.h"

namespace gui_test {

bool has_display() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

void after(unsigned ms, std::function<void()> task) {
  using Task = std::function<void()>;
  // The timer source owns the heap copy of the task, and its destroy callback frees it, whether
  // the task has run or the source was removed before that.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Task>(std::move(task)).release(), [](gpointer data) { delete static_cast<Task*>(data); });
}

void wait_for(Evaluate evaluate, std::string script, std::function<bool(const platform::Json&)> accept,
              std::function<void()> next) {
  // Everything is captured by value because this call has long returned when the timer fires.
  auto again = [=] { after(20, [=] { wait_for(evaluate, script, accept, next); }); };
  auto started = evaluate(script, [=](std::expected<platform::Json, platform::Error> value) {
    // A script error counts as not ready, the same as a value that is not accepted.
    if (value && accept(*value)) {
      next();
    } else {
      again();
    }
  });
  // If the evaluation did not start, the retry has to come from here rather than from its
  // callback.
  if (!started) again();
}

void wait_for(std::shared_ptr<platform::Window> window, std::string script,
              std::function<bool(const platform::Json&)> accept, std::function<void()> next) {
  if (window->is_destroyed()) return;
  // Pending polls hold the window weakly, so the evaluator does not keep a closed window alive.
  std::weak_ptr<platform::Window> weak = window;
  const Evaluate evaluate = [weak](std::string_view text, platform::Window::ScriptDone done) -> std::expected<void, platform::Error> {
    auto live = weak.lock();
    if (!live || live->is_destroyed()) return std::unexpected(platform::Error{"the window is gone"});
    return live->evaluate_script(text, std::move(done));
  };
  wait_for(evaluate, std::move(script), std::move(accept), std::move(next));
}

void run_app(platform::Builder builder, platform::AppConfig config) {
  auto instance = platform::gtk::claim_instance(config.identifier, {}, false);
  // The identifier is read here, before the config is moved into build below.
  ASSERT_TRUE(instance && *instance);
  auto app = platform::gtk::build(std::move(builder), std::move(config), std::move(**instance));
  ASSERT_TRUE(app) << app.error().message;
  struct Limit {
    platform::App* app;
    guint source = 0;
  } limit{app->get()};
  limit.source = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        ADD_FAILURE() << "the GUI steps did not finish in time";
        auto* reached = static_cast<Limit*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared to keep the cleanup
        // after run() from removing it a second time.
        reached->source = 0;
        // Exit code 1 ends the loop, and the check for code 0 below then fails as well.
        reached->app->request_exit(1);
        return G_SOURCE_REMOVE;
      },
      &limit);
  auto code = (*app)->run();
  // The source points at limit on this stack frame, so it has to be gone before the function
  // returns.
  if (limit.source != 0) g_source_remove(limit.source);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0);
}

}  // namespace gui_test
