// The session status the page polls (command chat_refresh_status).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace app::session {

struct RefreshStatus {
  bool has_session = false;
  bool has_refresh_token = false;  // an empty token counts as held
  std::int64_t access_expires_at = 0;
  std::int64_t seconds_until_access_expiry = 0;  // never below 0
  bool had_session = false;  // a row existed at the test
  std::optional<std::string> last_expiry_reason;
  bool identity_paired = false;

  // The seven keys in this order; last_expiry_reason null when none.
  platform::Json to_json() const;
};

// Cannot fail; two small store queries and one read of the tool's identity file.
RefreshStatus refresh_status(platform::App& app);

}  // namespace app::session
