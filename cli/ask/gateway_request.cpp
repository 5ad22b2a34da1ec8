/*
 * Builds the HTTP request for one ask from the identity bundle and the ask's contents.
 * `gateway_request` puts together the address and headers and takes the body from `gateway_body`,
 * which copies the ask into a private record and writes that as JSON. An empty value becomes an
 * empty optional on the way, and the record then leaves its key out.
 */
#include "cli/ask/gateway_request.h"

#include <optional>

#include <fmt/format.h>

namespace tool::ask {

namespace {

// Declared in alphabetical order, the order the body's keys are written in.
struct RequestBody {
  std::string channel = "kestrelon-cli";
  std::optional<std::vector<FileRef>> files;
  std::optional<std::vector<ImageData>> images;
  std::string message;
  std::optional<std::string> model;
  std::string thread_id;
};
// A new key needs its alphabetical place in this list as well as in the struct.
constexpr auto json_record(base::json::For<RequestBody>) {
  using base::json::field;
  return base::json::record<RequestBody>(
      "RequestBody", field<&RequestBody::channel>("channel"), field<&RequestBody::files>("files").omit_if_none(),
      field<&RequestBody::images>("images").omit_if_none(), field<&RequestBody::message>("message"),
      field<&RequestBody::model>("model").omit_if_none(), field<&RequestBody::thread_id>("thread_id"));
}

template <class T>
std::optional<T> unless_empty(const T& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

// The ten characters kept are the date, 4 + 1 + 2 + 1 + 2, so the thread changes at midnight UTC
// whatever the local time zone.
std::string default_thread_id(base::time::TimePoint now) {
  // format_utc starts "YYYY-MM-DD".
  return "kestrelon-cli-" + base::time::format_utc(now).substr(0, 10);
}

std::string gateway_body(const GatewayAsk& ask) {
  // Designated initializers must follow the struct's declaration order. `channel` is not named and
  // so keeps its default.
  return base::json::write_text(RequestBody{.files = unless_empty(ask.files),
                                            .images = unless_empty(ask.images),
                                            .message = ask.prompt,
                                            .model = unless_empty(ask.model),
                                            .thread_id = ask.thread_id});
}

base::http::Request gateway_request(const identity::Bundle& bundle, const GatewayAsk& ask) {
  // A view, so trimming leaves the bundle unchanged. All trailing slashes go, and a domain ending
  // in "//" still gives a single slash before the path.
  std::string_view gateway = bundle.domain;
  while (gateway.ends_with('/')) gateway.remove_suffix(1);
  base::http::Headers headers{{"Authorization", "Bearer " + bundle.vkr_key}};
  if (!bundle.container_id.empty()) headers.emplace_back("X-Kestrelon-Container", bundle.container_id);
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Accept", "text/event-stream");
  // `time_limit` is only a placeholder here; `call_gateway` sets it, and the stop token, before
  // the request is sent.
  return base::http::Request{.method = "POST",
                             .url = fmt::format("{}/agent/chat/stream", gateway),
                             .headers = std::move(headers),
                             .body = gateway_body(ask),
                             .time_limit = {},
                             .connect_limit = std::nullopt};
}

}  // namespace tool::ask
