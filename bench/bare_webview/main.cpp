// The start-up benchmark's baseline: one plain GTK window with one web view that loads
// the front end's built files from a folder, with nothing of the application around it
// (no store, no command bridge, no embedded table, no content policy). It reports its
// first paint the way the application does.
//
//   bench_bare_webview <folder with index.html>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gtk/first_paint.h"

namespace {

namespace fs = std::filesystem;

// Set once in main before the scheme is registered. It is absolute, so lookups do not depend on
// the working directory.
fs::path root;

// Goes by the last extension, in exact case: app.min.js is taken as .js. The type matters because
// web engines refuse module scripts without a JavaScript type.
const char* content_type(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".woff2") return "font/woff2";
  if (extension == ".png") return "image/png";
  return "application/octet-stream";
}

// WebKit calls this for each bare: request, and each path through it must finish the request, or
// the page would wait for it.
void serve(WebKitURISchemeRequest* request, gpointer) {
  // The leading slash has to go, since joining an absolute path to `root` would replace `root`.
  // "/" leaves an empty path, which stands for index.html.
  const fs::path relative = fs::path(webkit_uri_scheme_request_get_path(request)).relative_path();
  const fs::path file = (relative.empty() ? root / "index.html" : root / relative).lexically_normal();
  std::ifstream in(file, std::ios::binary);
  if (!in || !file.string().starts_with(root.string())) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const gsize size = bytes.size();
  // g_bytes_new copies the data, so WebKit can read the stream after `bytes` is gone. The unrefs
  // below drop only this function's own references.
  GBytes* body = g_bytes_new(bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(file));
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder with index.html>\n", argv[0]);
    return 2;
  }
  root = fs::absolute(argv[1]).lexically_normal();
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Treats pages of this scheme as a secure origin; the next call lets CORS requests to it
  // through, as module scripts make them.
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  // The handler must be in place before the load below asks for the first file.
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  // Set up before the load starts, so that the first paint cannot come ahead of it.
  platform::gtk::report_first_paint(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
