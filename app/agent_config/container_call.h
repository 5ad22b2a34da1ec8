// A call the preview host routes to the user's own container: the container id is read
// from the stored session first (no row: a quiet auth_required, no id yet: server 503,
// and nothing is sent), then the request runs under call_with_refresh, each attempt with
// a fresh WorkspaceHttp, the attempt's access token and that same container id.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/identity/chat_http_error.h"
#include "app/session/call_with_refresh.h"
#include "app/workspace/workspace_http.h"
#include "base/json_record.h"
#include "platform/platform.h"

namespace app::agent_config {

struct ContainerRequest {
  std::string_view method;
  std::string path;                 // begins with "/", query values already urlencoded
  std::optional<std::string> body;  // compact JSON
};

// One exchange; the 2xx body read as Reply by its table. A refused body gives parse with
// the reader's description only: the container's replies are never quoted.
template <class Reply>
std::expected<Reply, identity::ChatHttpError> container_request(const std::string& access_token,
                                                                const std::string& container_id,
                                                                const ContainerRequest& request) {
  auto text = workspace::WorkspaceHttp(access_token, container_id).request_text(request.method, request.path,
                                                                                 request.body);
  if (!text) return std::unexpected(std::move(text.error()));
  auto reply = base::json::read_text<Reply>(*text, {.quote_numbers = false});
  if (!reply) return std::unexpected(identity::ChatHttpError::parse(reply.error().message()));
  return std::move(*reply);
}

// Operation: callable (const std::string& access_token, const std::string& container_id)
// -> std::expected<T, identity::ChatHttpError>, called at most twice.
template <class Operation>
auto container_call(platform::App& app, Operation&& operation)
    -> std::invoke_result_t<Operation&, const std::string&, const std::string&> {
  auto container_id = workspace::read_container_id(app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  return session::call_with_refresh(app, [&](const session::AppSession& session) {
    return operation(session.access_token, *container_id);
  });
}

// A configuration record kept in the container at `path`: read with GET, changed with a
// PUT of `update`, the reply being the record as it now stands.
template <class Config>
std::expected<Config, identity::ChatHttpError> get_container_config(platform::App& app, std::string_view path) {
  return container_call(app, [path](const std::string& token, const std::string& container_id) {
    return container_request<Config>(token, container_id, {.method = "GET", .path = std::string(path), .body = {}});
  });
}

template <class Config, class Update>
std::expected<Config, identity::ChatHttpError> put_container_config(platform::App& app, std::string_view path,
                                                                    const Update& update) {
  const std::string body = base::json::write_text(update);
  return container_call(app, [&](const std::string& token, const std::string& container_id) {
    return container_request<Config>(token, container_id, {.method = "PUT", .path = std::string(path), .body = body});
  });
}

}  // namespace app::agent_config
