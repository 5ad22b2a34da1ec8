#include <gtk/gtk.h>

#include "platform/gtk/gtk_app.h"

namespace platform::gtk {

bool show_fatal_message(const std::string& title, const std::string& detail) {
  // Without a display there is no one to show it to; standard error has the reason.
  if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending() != FALSE) gtk_main_iteration();
  return true;
}

}  // namespace platform::gtk
