// Serves the app's own files under its scheme, each with the pages' content policy.
#include <libsoup/soup.h>

#include <exception>
#include <optional>

#include "base/log.h"
#include "platform/gtk/internal/backend.h"
#include "platform/internal/page_protocol.h"

namespace platform::gtk {

namespace {

// Finishes the request with body under the given status. Error answers go through here too, so
// they carry the same content policy as the app's files.
void respond(WebKitURISchemeRequest* request, const std::string& policy, guint status, const std::string& content_type,
             std::string body) {
  // Read before the move below, which leaves body without its contents.
  const gsize size = body.size();
  // The body moves into the GBytes uncopied; GLib frees it with the last reference.
  auto owned = std::make_unique<std::string>(std::move(body));
  // Taken from the heap string, not from body: a short string keeps its bytes inside the object,
  // so moving it changes their address. It is also taken before owned is given up in the call
  // below.
  const char* data = owned->data();
  GBytesPtr bytes(g_bytes_new_with_free_func(data, size, [](gpointer p) { take_back<std::string>(p); },
                                             leak_to_callback(std::move(owned))));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // The headers replace the response's own, so the type goes in them too.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Answers each request once, since every branch ends in one respond. A foreign address, an unset
// asset provider and an asset that is not there give 404; a provider that throws gives 500.
void GtkBackend::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (uri == nullptr || !internal::is_app_page(uri, app_scheme_) || !assets_) {
    respond(request, content_policy_, 404, "text/plain", "not found");
    return;
  }
  std::optional<Asset> asset;
  // A provider that throws must still leave the request finished, so the exception ends here as a
  // 500, and its text goes to the log but not to the page.
  try {
    asset = assets_(path == nullptr ? "/" : path);
  } catch (const std::exception& e) {
    base::log::error("platform", "the asset provider failed", {{"action", "serve_asset"}, {"error", e.what()}});
    respond(request, content_policy_, 500, "text/plain", "asset provider failed");
    return;
  }
  if (!asset) {
    base::log::debug("platform", "an app page asked for a file that is not there",
                     {{"action", "serve_asset"}, {"outcome", "not_found"}, {"path", path == nullptr ? "" : path}});
    respond(request, content_policy_, 404, "text/plain", "not found");
    return;
  }
  respond(request, content_policy_, 200, asset->content_type, std::move(asset->bytes));
}

}  // namespace platform::gtk
