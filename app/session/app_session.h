// The signed-in user's session as the application holds it: the one row of the local
// database's app_session table. Private to the backend: never sent to the front end and
// never written anywhere but that row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app::session {

struct AppSession {
  std::string access_token;  // a JSON Web Token, sent as the bearer token
  std::int64_t expires_at = 0;  // Unix seconds, the token's exp claim when the row was written
  std::string container_id;  // the token's containerId claim when the row was written
  std::optional<std::string> refresh_token;  // absent until the bootstrap obtains one
  std::optional<std::string> device_id;  // lower-case hyphenated UUID v4, made on first need

  bool operator==(const AppSession&) const = default;
};

}  // namespace app::session
