// The client for every request the service routes to the user's own container: the
// preview host's base URL, the attempt's access token as bearer token and the container
// id in the routing header. One client per attempt inside call_with_refresh; nothing
// is kept between attempts. Status rules are the JSON clients' (json_exchange.h):
// transport failure → network, 401 → auth_required, other non-2xx → server with the
// first 512 characters of the body, an undecodable 2xx body → parse.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/identity/chat_http_error.h"
#include "base/http.h"
#include "base/json_record.h"
#include "platform/platform.h"

namespace app::workspace {

inline constexpr std::string_view kRoutingHeader = "fly-force-instance-id";

class WorkspaceHttp {
 public:
  static constexpr std::chrono::milliseconds kTimeLimit{15'000};
  static constexpr std::chrono::milliseconds kTransferLimit{120'000};

  WorkspaceHttp(std::string token, std::string container_id);

  // `path` begins with "/" and carries its own query, its values encoded by base::percent.
  std::expected<nlohmann::json, identity::ChatHttpError> request(std::string_view method, std::string_view path,
                                                                 std::optional<nlohmann::json> body = {}) const;
  // The same exchange with the 2xx body handed back as text (UTF-8, bad bytes replaced),
  // for replies read by a strict record table, which must see repeated keys.
  std::expected<std::string, identity::ChatHttpError> request_text(std::string_view method, std::string_view path,
                                                                   std::optional<std::string> json_body = {}) const;
  // request_text, then the body read as T by its table. A body the table refuses is a
  // parse error naming the address, as a decoder would: the reply is not quoted.
  template <class T>
  std::expected<T, identity::ChatHttpError> request_record(std::string_view method, std::string_view path,
                                                           std::optional<std::string> json_body = {}) const {
    auto text = request_text(method, path, std::move(json_body));
    if (!text) return std::unexpected(std::move(text.error()));
    auto record = base::json::read_text<T>(*text);
    if (!record) {
      return std::unexpected(
          identity::ChatHttpError::parse("error decoding response body for url (" + base_ + std::string(path) + ")"));
    }
    return std::move(*record);
  }
  // Always POST with the JSON body, under its own whole-request time limit.
  std::expected<nlohmann::json, identity::ChatHttpError> post_with_timeout(std::string_view path, nlohmann::json body,
                                                                           std::chrono::milliseconds limit) const;
  // POST of a multipart form: "path" = "web/", then the file under "files", its content
  // read from `content` while the form goes out. The 2xx body comes back as text for the
  // caller's record table. The file name is quoted so that no character of it can end the
  // part's header early.
  std::expected<std::string, identity::ChatHttpError> upload_file(std::string_view path, std::string_view file_name,
                                                                  std::string_view media_type,
                                                                  base::http::BodySource content,
                                                                  std::stop_token stop = {}) const;
  // GET without the JSON accept header; a 2xx body is handed to `sink` piece by piece as
  // it arrives, and the first error the sink answers ends the transfer with that error.
  using DownloadSink = std::function<std::expected<void, identity::ChatHttpError>(std::string_view bytes)>;
  std::expected<void, identity::ChatHttpError> download_file(std::string_view path, const DownloadSink& sink,
                                                             std::stop_token stop = {}) const;

  const std::string& base() const { return base_; }

 private:
  std::expected<std::string, identity::ChatHttpError> url_for(std::string_view path) const;
  base::http::Headers json_headers() const;

  std::string base_;
  std::string token_;  // a secret: never in an error text or a log
  std::string container_id_;
};

// The name a multipart part's header carries for `name`, between its double quotes:
// quotes and backslashes escaped, line breaks and other control characters as spaces.
std::string quoted_part_file_name(std::string_view name);

// A decoded reply read as a record by its table; parse with the reader's text otherwise.
template <class T>
std::expected<T, identity::ChatHttpError> read_reply_as(const nlohmann::json& reply) {
  auto value = base::json::read_value<T>(reply);
  if (!value) return std::unexpected(identity::ChatHttpError::parse(value.error().message()));
  return std::move(*value);
}

// The signed-in session's container id, from the store. No row: auth_required; an
// unreadable row or an empty id (container not assigned yet): server 503.
std::expected<std::string, identity::ChatHttpError> read_container_id(platform::App& app);

}  // namespace app::workspace
