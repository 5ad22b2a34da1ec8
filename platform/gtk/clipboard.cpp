/*
 * Reads and writes the desktop clipboard through GTK: a read answers later through a heap-held
 * callback that on_text takes back and frees, while a write reports its result on return.
 */
#include <string>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk {

namespace {

using TextDone = std::function<void(std::optional<std::string>)>;

void on_text(::GtkClipboard*, const gchar* text, gpointer data) {
  auto done = take_back<TextDone>(data);
  (*done)(text == nullptr ? std::nullopt : std::optional<std::string>(text));
}

}  // namespace

void ClipboardFacility::read_text(std::function<void(std::optional<std::string>)> done) {
  if (!backend_.main_thread().is_current()) {
    // A call from another thread still gets an answer, nullopt, but through the main thread's
    // queue and without touching the clipboard.
    backend_.main_thread().post([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(clipboard, on_text, leak_to_callback(std::make_unique<TextDone>(std::move(done))));
}

std::expected<void, Error> ClipboardFacility::write_text(std::string_view text) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "clipboard write"); !ok) return ok;
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The length goes along because a string_view need not end in a null byte.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace platform::gtk
