/*
 * Holds the parts of the wallet commands that need no template: the container id lookup, the road
 * A exchange and the builders of query and body text. A command builds a WalletRequest, and the
 * header's templates pass it to road_a_exchange with the token of the current attempt.
 */
#include "app/wallet/wallet_frame.h"

#include "app/app_state.h"
#include "app/identity/json_exchange.h"
#include "app/session/session_row.h"

namespace app::wallet {

std::expected<std::string, ChatHttpError> container_id(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(ChatHttpError::network("store lock"));
  // The guard lives until the function returns, covering the row read. The id leaves as its own
  // string, so no store lock taken here is held during the request that follows.
  auto guard = (*state)->store->lock();
  if (!guard) {
    if (guard.error().kind == store::StoreError::Kind::poisoned) return std::unexpected(ChatHttpError::network("store lock"));
    return std::unexpected(ChatHttpError::network(guard.error().message));
  }
  auto row = session::row::get(guard->connection());
  if (!row) return std::unexpected(ChatHttpError::network(row.error().message));
  // Two layers: the check above catches a failed read, this one a read that found no row.
  if (!*row) return std::unexpected(ChatHttpError::auth_required());
  return std::move((*row)->container_id);
}

std::expected<std::string, ChatHttpError> road_a_exchange(base::ServiceHost host, std::string_view access_token,
                                                          const WalletRequest& request) {
  // Without the leading slash the path would run into the host and carry the token away.
  if (!request.path.starts_with('/')) {
    return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  }
  base::http::Headers headers{{"Authorization", "Bearer " + std::string(access_token)}};
  // Copied, not moved, because the same request may serve a second attempt after a refresh.
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  // The service has always seen the transport's default here.
  headers.emplace_back("Accept", "*/*");
  return identity::text_exchange(identity::TextRequest{.method = std::string(request.method),
                                                       .url = base::service_base(host) + request.path,
                                                       .headers = std::move(headers),
                                                       .body = request.body,
                                                       .time_limit = std::chrono::milliseconds(15'000),
                                                       .server_detail_chars = std::nullopt});
}

// For example, "/a" with container_id "c1" gives "/a?container_id=c1".
std::string with_query(std::string_view path, std::initializer_list<base::percent::QueryParam> params) {
  return std::string(path) + "?" + base::percent::build_query(params);
}

std::string body_text(const nlohmann::json& body) {
  // The indent of -1 keeps the text on one line. The replace handler turns invalid UTF-8 into
  // U+FFFD; the default handler would throw instead.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace app::wallet
