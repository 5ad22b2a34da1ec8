/*
 * Runs one HTTP request on the calling thread, blocking until it ends. A Transfer is prepared,
 * performed by libcurl and then asked to turn the result code into an answer; the whole-reply form
 * is the streaming form with a handler that gathers the body.
 */
#include "base/http.h"

#include <algorithm>
#include <cctype>

#include "base/internal/http_transfer.h"

namespace base::http {

std::optional<std::string_view> Head::header(std::string_view name) const {
  auto same = [&](std::string_view key) {
    // The characters are taken as unsigned because tolower is undefined for negative values other
    // than EOF.
    return std::ranges::equal(key, name,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
  };
  for (const auto& [key, value] : headers)
    if (same(key)) return std::string_view(value);
  return std::nullopt;
}

std::string_view Head::content_type() const { return header("Content-Type").value_or(std::string_view()); }

std::expected<StreamEnd, TransportError> stream(const Request& request, const StreamHandlers& handlers) {
  internal::Transfer transfer(request, handlers);
  if (auto prepared = transfer.prepare(); !prepared) return std::unexpected(std::move(prepared.error()));
  return transfer.finish(curl_easy_perform(transfer.handle()));
}

std::expected<Response, TransportError> exchange(const Request& request) {
  Response response;
  StreamHandlers handlers{.on_head = {}, .on_body = [&](std::string_view bytes) {
                            response.body.append(bytes);
                            return Flow::Continue;
                          }};
  auto end = stream(request, handlers);
  if (!end) return std::unexpected(std::move(end.error()));
  // Moves only the Head part across, leaving the body that the handler has already filled.
  static_cast<Head&>(response) = std::move(static_cast<Head&>(*end));
  response.body_error = std::move(end->body_error);
  return response;
}

}  // namespace base::http
