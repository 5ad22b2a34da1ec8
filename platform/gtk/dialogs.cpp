// File and folder pickers through the desktop's native chooser (a portal where there is one).
#include <string>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk {

namespace {

// What has to survive between showing the chooser and its response. GTK does not keep a
// GtkFileChooserNative alive by itself, so the reference held here is what keeps the dialog on
// screen.
struct Pending {
  GObjectPtr<GtkFileChooserNative> chooser;
  DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto pending = take_back<Pending>(data);
  // The data pointer is only compared here, to find the connection. Once it is gone, no further
  // response can reach the Pending that is freed when this function returns.
  g_signal_handlers_disconnect_by_data(dialog, data);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->done(std::nullopt);
    return;
  }
  std::vector<std::filesystem::path> paths;
  // The caller owns both the list and each file in it, hence one unref per element and a separate
  // free for the list.
  GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
  for (GSList* file = files; file != nullptr; file = file->next) {
    GCharPtr path(g_file_get_path(G_FILE(file->data)));
    // g_file_get_path gives null for a file without a local path. Such files are skipped, and if
    // none remain the caller gets nullopt, the same as for a cancel.
    if (path) paths.emplace_back(path.get());
    g_object_unref(file->data);
  }
  g_slist_free(files);
  pending->done(paths.empty() ? std::nullopt : std::optional(std::move(paths)));
}

// "png" matches "*.png" and "*.PNG" alike.
std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // The ASCII functions ignore the locale. For "mp3" the letters become [mM] and [pP] while the
    // digit, equal in both cases, stays plain: "*.[mM][pP]3".
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

}  // namespace

void DialogsFacility::open(OpenDialog dialog, DialogDone done) {
  backend_.main_thread().post(
      [this, dialog = std::move(dialog), done = std::move(done)]() mutable { show(std::move(dialog), std::move(done)); });
}

void DialogsFacility::show(OpenDialog dialog, DialogDone done) {
  const bool folder = dialog.pick == OpenDialog::Pick::folder;
  GtkWindow* parent = nullptr;
  // Without a live window of that label the parent stays null, and the dialog is then shown
  // non-modal.
  if (auto window = backend_.live_window(dialog.parent_window)) {
    parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->view())));
  }
  auto pending = std::make_unique<Pending>();
  pending->chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      dialog.title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr));
  pending->done = std::move(done);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser.get());
  gtk_file_chooser_set_select_multiple(chooser, dialog.pick == OpenDialog::Pick::files ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (dialog.start_folder) gtk_file_chooser_set_current_folder(chooser, dialog.start_folder->c_str());
  for (const FileFilter& wanted : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, case_blind_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(pending->chooser.get());
  gtk_native_dialog_set_modal(native, parent != nullptr ? TRUE : FALSE);
  // From here on_response owns the Pending and `pending` is null; `native` stays usable because
  // the Pending still holds its reference.
  g_signal_connect(native, "response", G_CALLBACK(on_response), leak_to_callback(std::move(pending)));
  gtk_native_dialog_show(native);
}

}  // namespace platform::gtk
