#include "app/workspace/workspace_http.h"

#include <cctype>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/identity/json_exchange.h"
#include "app/session/session_row.h"
#include "base/http.h"
#include "base/http_text.h"
#include "base/service_hosts.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::workspace {

namespace {

using identity::ChatHttpError;

constexpr std::size_t kServerDetailChars = 512;
constexpr std::size_t kParseBodyChars = 1024;

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// type "/" subtype, each a token, optionally followed by parameters without controls.
std::optional<std::string> media_type_problem(std::string_view type) {
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return "no slash in media type";
  const std::size_t end = type.find(';');
  const std::string_view main = type.substr(0, slash);
  const std::string_view sub = type.substr(slash + 1, end == std::string_view::npos ? std::string_view::npos : end - slash - 1);
  if (main.empty() || sub.empty()) return "empty type or subtype";
  for (char c : main) {
    if (!token_char(c)) return "invalid character in type";
  }
  for (char c : sub) {
    if (!token_char(c) && c != ' ') return "invalid character in subtype";
  }
  for (unsigned char c : type) {
    if (c < 0x20 || c == 0x7f) return "control character in media type";
  }
  return std::nullopt;
}

// The status rules for the replies json_exchange does not read (multipart, bytes).
std::expected<std::string, ChatHttpError> checked_body(const std::expected<base::http::Response, base::http::TransportError>& reply,
                                                       bool read_failure_is_network) {
  if (!reply) return std::unexpected(ChatHttpError::network(reply.error().message));
  if (reply->status == 401) return std::unexpected(ChatHttpError::auth_required());
  if (reply->status < 200 || reply->status > 299) {
    std::string detail;
    if (!reply->body_error) {
      detail = std::string(
          base::utf8::truncate_chars(base::http::body_text(reply->body, reply->content_type()), kServerDetailChars));
    }
    return std::unexpected(ChatHttpError::server(static_cast<std::uint16_t>(reply->status), std::move(detail)));
  }
  if (reply->body_error) {
    std::string detail = "read body: " + *reply->body_error;
    return std::unexpected(read_failure_is_network ? ChatHttpError::network(std::move(detail))
                                                   : ChatHttpError::parse(std::move(detail)));
  }
  return reply->body;
}

}  // namespace

WorkspaceHttp::WorkspaceHttp(std::string token, std::string container_id)
    : base_(base::service_base(base::ServiceHost::Preview)),
      token_(std::move(token)),
      container_id_(std::move(container_id)) {}

std::expected<std::string, ChatHttpError> WorkspaceHttp::url_for(std::string_view path) const {
  // Without the leading slash the path would run into the host and carry the token away.
  if (!path.starts_with('/')) return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  return base_ + std::string(path);
}

base::http::Headers WorkspaceHttp::json_headers() const {
  return {{"Authorization", "Bearer " + token_},
          {std::string(kRoutingHeader), container_id_},
          {"Accept", "application/json"}};
}

std::expected<std::string, ChatHttpError> WorkspaceHttp::request_text(std::string_view method, std::string_view path,
                                                                      std::optional<std::string> json_body) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::text_exchange(identity::TextRequest{.method = std::string(method),
                                                       .url = std::move(*url),
                                                       .headers = json_headers(),
                                                       .body = std::move(json_body),
                                                       .time_limit = kTimeLimit});
}

std::expected<nlohmann::json, ChatHttpError> WorkspaceHttp::request(std::string_view method, std::string_view path,
                                                                    std::optional<nlohmann::json> body) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::json_exchange(identity::JsonRequest{.method = std::string(method),
                                                       .url = std::move(*url),
                                                       .headers = json_headers(),
                                                       .body = std::move(body),
                                                       .time_limit = kTimeLimit});
}

std::expected<nlohmann::json, ChatHttpError> WorkspaceHttp::post_with_timeout(std::string_view path,
                                                                              nlohmann::json body,
                                                                              std::chrono::milliseconds limit) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::json_exchange(identity::JsonRequest{
      .method = "POST", .url = std::move(*url), .headers = json_headers(), .body = std::move(body), .time_limit = limit});
}

std::expected<nlohmann::json, ChatHttpError> WorkspaceHttp::upload_file(std::string_view path,
                                                                        std::string_view file_name,
                                                                        std::string_view media_type,
                                                                        std::string_view bytes) const {
  if (auto problem = media_type_problem(media_type)) return std::unexpected(ChatHttpError::parse("mime: " + *problem));
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  const std::string boundary = "kestrelon-" + base::uuid_v4();
  // Quotes and line breaks cannot close the header value early.
  std::string quoted_name;
  for (char c : file_name) {
    if (c == '"' || c == '\\') quoted_name += '\\';
    quoted_name += (c == '\r' || c == '\n') ? ' ' : c;
  }
  std::string form = fmt::format(
      "--{0}\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nweb/\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"files\"; filename=\"{1}\"\r\nContent-Type: {2}\r\n\r\n",
      boundary, quoted_name, media_type);
  form.append(bytes);
  form += fmt::format("\r\n--{}--\r\n", boundary);
  base::http::Request request{.method = "POST",
                              .url = std::move(*url),
                              .headers = {{"Authorization", "Bearer " + token_},
                                          {std::string(kRoutingHeader), container_id_},
                                          {"Accept", "application/json"},
                                          {"Content-Type", "multipart/form-data; boundary=" + boundary}},
                              .body = std::move(form),
                              .time_limit = kTransferLimit,
                              .connect_limit = std::nullopt};
  const auto reply = base::http::exchange(request);
  auto body = checked_body(reply, false);
  if (!body) return std::unexpected(std::move(body.error()));
  const std::string text = base::http::body_text(*body, reply->content_type());
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ChatHttpError::parse(std::string(e.what()) + "; body=" +
                                                std::string(base::utf8::truncate_chars(text, kParseBodyChars))));
  }
}

std::expected<std::string, ChatHttpError> WorkspaceHttp::download_file(std::string_view path) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  base::http::Request request{.method = "GET",
                              .url = std::move(*url),
                              .headers = {{"Authorization", "Bearer " + token_},
                                          {std::string(kRoutingHeader), container_id_}},
                              .body = std::nullopt,
                              .time_limit = kTransferLimit,
                              .connect_limit = std::nullopt};
  return checked_body(base::http::exchange(request), true);
}

std::expected<std::string, ChatHttpError> read_container_id(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(ChatHttpError::server(503, "store lock poisoned"));
  auto guard = (*state)->store->lock();
  if (!guard) return std::unexpected(ChatHttpError::server(503, "store lock poisoned"));
  auto row = session::row::get(guard->connection());
  if (!row) return std::unexpected(ChatHttpError::server(503, "session read failed: " + row.error().message));
  if (!*row) return std::unexpected(ChatHttpError::auth_required());
  if ((*row)->container_id.empty()) return std::unexpected(ChatHttpError::server(503, "container not ready"));
  return (*row)->container_id;
}

}  // namespace app::workspace
