#include "platform/gtk/first_paint.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform::gtk {
namespace {

std::atomic<bool> reported{false};

// Two animation frames after the load: the first callback runs before a frame is
// drawn, the second only once that frame has been produced.
constexpr const char* kAfterNextFrame =
    "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";

void on_frame(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page that cannot run it still painted
  if (reported.exchange(true)) return;
  const ssize_t written = ::write(STDERR_FILENO, kFirstPaintLine, std::strlen(kFirstPaintLine));
  (void)written;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || reported.load()) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), nullptr);
  webkit_web_view_call_async_javascript_function(view, kAfterNextFrame, -1, nullptr, nullptr, nullptr, nullptr,
                                                 reinterpret_cast<GAsyncReadyCallback>(&on_frame), nullptr);
}

}  // namespace

void report_first_paint(WebKitWebView* view) {
  if (std::getenv(kFirstPaintVariable) == nullptr || reported.load()) return;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace platform::gtk
