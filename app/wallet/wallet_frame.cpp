#include "app/wallet/wallet_frame.h"

#include "app/app_state.h"
#include "app/identity/json_exchange.h"
#include "app/session/session_row.h"

namespace app::wallet {

namespace {

// A JSON string literal starting at `at` (its opening quote): where it ends.
std::size_t past_string_literal(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

std::expected<std::string, ChatHttpError> container_id(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(ChatHttpError::network("store lock"));
  auto guard = (*state)->store->lock();
  if (!guard) {
    if (guard.error().kind == store::StoreError::Kind::poisoned) return std::unexpected(ChatHttpError::network("store lock"));
    return std::unexpected(ChatHttpError::network(guard.error().message));
  }
  auto row = session::row::get(guard->connection());
  if (!row) return std::unexpected(ChatHttpError::network(row.error().message));
  if (!*row) return std::unexpected(ChatHttpError::auth_required());
  return std::move((*row)->container_id);
}

std::string without_values(std::string_view message) {
  // The reader quotes what it found right after these openings (json_record.h).
  for (std::string_view opening : {"invalid type: ", "invalid value: ", "unknown variant "}) {
    if (!message.starts_with(opening)) continue;
    std::string_view rest = message.substr(opening.size());
    std::string out(opening);
    if (rest.starts_with("string \"")) {
      out += "string";
      return out + std::string(rest.substr(past_string_literal(rest, 7)));
    }
    const std::size_t tick = rest.find('`');
    if (tick == std::string_view::npos) return std::string(message);
    const std::size_t close = rest.find('`', tick + 1);
    if (close == std::string_view::npos) return out + std::string(rest.substr(0, tick));
    std::string_view head = rest.substr(0, tick);
    while (head.ends_with(' ')) head.remove_suffix(1);
    out += head.empty() ? "value" : std::string(head);
    return out + std::string(rest.substr(close + 1));
  }
  return std::string(message);
}

std::expected<std::string, ChatHttpError> road_a_exchange(base::ServiceHost host, std::string_view access_token,
                                                          const WalletRequest& request) {
  // Without the leading slash the path would run into the host and carry the token away.
  if (!request.path.starts_with('/')) {
    return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  }
  base::http::Headers headers{{"Authorization", "Bearer " + std::string(access_token)}};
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

std::string with_query(std::string_view path, std::initializer_list<base::percent::QueryParam> params) {
  return std::string(path) + "?" + base::percent::build_query(params);
}

std::string body_text(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace app::wallet
