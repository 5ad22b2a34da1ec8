/*
 * Trades the session's access token for a refresh token: posts it to the service, decodes the
 * reply and writes the refresh token to the session's row. The startup check decides whether the
 * trade is needed and still possible, then runs it in the background, so no result comes back: a
 * failure shows as a logged warning, for some kinds also as a diagnostic file, and a 401 announces
 * the session's expiry. Reply bodies pass through the redactor before they reach the log or that
 * file.
 */
#include "app/session/bootstrap.h"

#include <cctype>

#include "app/tool/paths.h"
#include "app/log_targets.h"
#include "app/session/blocking_work.h"
#include "app/session/internal/account_api.h"
#include "app/session/session_access.h"
#include "app/session/session_end.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "base/ascii_case.h"
#include "base/atomic_file.h"
#include "base/http_text.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::session {
namespace {
constexpr std::string_view kDiagFile = "bootstrap-diagnostic.log";
constexpr std::size_t kDiagBodyChars = 1024;
constexpr std::string_view kRedacted = "[redacted]";

struct CliBundleResponse {
  std::string user_id;
  std::string refresh_token;
  std::string refresh_token_jti;
  std::int64_t refresh_token_expires_in = 0;
};
constexpr auto json_record(base::json::For<CliBundleResponse>) {
  using base::json::field;
  return base::json::record<CliBundleResponse>(
      "CliBundleResponse", field<&CliBundleResponse::user_id>("user_id"),
      field<&CliBundleResponse::refresh_token>("refresh_token"),
      field<&CliBundleResponse::refresh_token_jti>("refresh_token_jti"),
      field<&CliBundleResponse::refresh_token_expires_in>("refresh_token_expires_in"));
}

// Matches anywhere in the key and in any case, so "refresh_token_jti" counts as well as
// "accessToken".
bool names_secret(std::string_view key) {
  const std::string lower = base::ascii_lower(key);
  return lower.find("token") != std::string::npos || lower.find("jwt") != std::string::npos ||
         lower.find("secret") != std::string::npos || lower.find("bundle") != std::string::npos;
}

// The end of the string literal opening at `open` (the index after its closing quote),
// or npos when the text ends inside it.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so that an escaped quote does not end the literal.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Carries the failures of storing and decoding as well as those of the request; `outcome` tells
// them apart. It writes `message` as given, so a caller that puts body text in it redacts that
// first.
void log_network(std::string_view message, std::string_view outcome) {
  base::log::warn(log_targets::kSession, message, {{"action", "cli_bundle"}, {"outcome", outcome}});
}

std::expected<void, store::StoreError> write_refresh_token(platform::App& app, const std::string& token) {
  auto store = app_store(app);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->with_connection(
      [&](store::sqlite::Connection& connection) { return row::set_refresh_token(connection, token, unix_now()); });
}

void on_success(platform::App& app, const std::string& text) {
  auto decoded = base::json::read_text<CliBundleResponse>(text);
  if (!decoded) {
    log_network("cli-bundle response not JSON: " + decoded.error().message(), "parse");
    // The body is cut before it is redacted, so the cut may fall inside a secret; the redactor
    // copes with a value that has no closing quote.
    write_bootstrap_diag("parse error: " + decoded.error().message() + "\n--- response body ---\n" +
                         redact_secrets(base::utf8::truncate_chars(text, kDiagBodyChars)));
    return;
  }
  if (auto stored = write_refresh_token(app, decoded->refresh_token); !stored) {
    log_network("failed to persist refresh token: " + stored.error().message, "db_error");
    write_bootstrap_diag("db_error: " + stored.error().message);
    return;
  }
  base::log::info(log_targets::kSession, "refresh token bootstrapped", {{"action", "cli_bundle"}, {"outcome", "ok"}});
  // Reached only once the token is stored: after a failed write the last expiry reason stays.
  clear_last_expiry_reason(app);
}

}  // namespace

// Scans from one string literal to the next instead of parsing, so it also works on cut or
// malformed JSON. A literal followed by a colon is a key; if its name is secret and its value a
// string, the value is replaced. In {"jwt" : "abc","n":1} the key ends at index 6 and the value
// opens at 9, so the text between is copied, "[redacted]" stands in for abc, and the scan goes on
// at 14, after the value's closing quote.
std::string redact_secrets(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('"', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = string_end(text, open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, close - at));
    at = close;
    const std::size_t colon = skip_space(text, close);
    // `at` is already past this literal, so the scan goes on from there and a plain value is
    // simply copied. The length drops both quotes: for "jwt" opening at 1 and closing at 6 it is
    // 3.
    if (colon >= text.size() || text[colon] != ':' || !names_secret(text.substr(open + 1, close - open - 2))) continue;
    const std::size_t value = skip_space(text, colon + 1);
    // A number or null under such a key stays readable, as with refresh_token_expires_in.
    if (value >= text.size() || text[value] != '"') continue;
    out.append(text.substr(close, value - close));
    out.push_back('"');
    out.append(kRedacted);
    const std::size_t value_end = string_end(text, value);
    if (value_end == std::string_view::npos) return out;  // cut inside the secret: nothing of it stays
    out.push_back('"');
    at = value_end;
  }
  out.append(text.substr(at));
  return out;
}

// Does nothing without a data directory and ignores a failed write, as the diagnostic must not
// disturb the bootstrap. File and created directories are open to their owner alone.
void write_bootstrap_diag(const std::optional<std::filesystem::path>& data_dir, std::string_view message,
                          std::int64_t now) {
  if (!data_dir) return;
  const std::string line = "[" + std::to_string(now) + "] " + redact_secrets(message) + "\n";
  (void)base::write_file_atomic(*data_dir / kDiagFile, line, 0600, {.create_parents_mode = 0700});
}

void write_bootstrap_diag(std::string_view message) { write_bootstrap_diag(tool::paths::data_dir(), message, unix_now()); }

void bootstrap_refresh_token(platform::App& app, const std::string& access_token) {
  std::optional<std::string> device_id;
  if (auto made = ensure_device_id(app)) {
    device_id = std::move(*made);
  } else {
    // Not fatal: `device_id` stays empty and the request is still made.
    log_network("failed to ensure device_id: " + made.error().message + "; proceeding without header",
                "device_id_init");
  }
  auto reply = internal::account_post("/v1/auth/cli-bundle",
                                      {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}},
                                      "{}", device_id, timings(app).account_request_limit);
  if (!reply) {
    log_network("cli-bundle request failed: " + reply.error().message, "network");
    return;
  }
  if (reply->status == 401) {
    // This may run on a service fiber, whose thread must not block; the call returns after the
    // work has run or been dropped, and only then is the warning logged.
    run_blocking_work(app, [&app] { announce_expiry(app, "bootstrap_rejected"); });
    log_network("cli-bundle returned 401; access JWT already invalid; emitting sso:expired", "rejected");
    return;
  }
  if (reply->status >= 200 && reply->status <= 299) {
    // Checked before decoding, so bytes that are not UTF-8 are reported as such and never reach
    // the decoder or the body excerpt.
    if (auto checked = base::http::check_utf8_body(reply->body); !checked) {
      log_network("cli-bundle reply unreadable: " + checked.error(), "parse");
      write_bootstrap_diag("parse error: " + checked.error());
      return;
    }
    // A body that could not be read in full is handed on as empty text, which is not valid JSON,
    // so it ends as a parse failure instead of a partial token being stored.
    on_success(app, reply->body_error ? std::string() : reply->body);
    return;
  }
  const std::string text = internal::body_text(*reply);
  // Redacted here because the same message also goes to the log, which does no redacting of its
  // own.
  const std::string message = internal::status_line(reply->status) + ": " + redact_secrets(text);
  log_network("cli-bundle returned " + message, "non_2xx");
  write_bootstrap_diag("non_2xx " + message);
}

void maybe_bootstrap_on_startup(platform::App& app) {
  const auto session = read_session(app);
  // Nothing to do when no session could be read or a refresh token is already there.
  if (!session || session->refresh_token) return;
  // A token expiring this very second counts as expired: at time 1000 an `expires_at` of 1000 is
  // skipped and 1001 goes on.
  if (session->expires_at <= unix_now()) {
    base::log::info(log_targets::kSession, "access JWT already past exp; letting banner handle the re-SSO",
                    {{"action", "startup_bootstrap"}, {"outcome", "skipped_expired"}});
    return;
  }
  base::log::info(log_targets::kSession, "session has access JWT but no refresh token; bootstrapping in background",
                  {{"action", "startup_bootstrap"}, {"outcome", "spawning"}});
  // The token is copied because the task may outlive `session`; `app` is held by reference and has
  // to outlive the task.
  auto bootstrap = [&app, token = session->access_token] { bootstrap_refresh_token(app, token); };
  // A service call: it waits on the service exchange, never on a pool thread. Without a
  // runtime, spawn_task says that nothing can run.
  auto services = app.state<SessionServices>();
  if (!services || !(*services)->runtime) {
    (void)spawn_task(app, std::move(bootstrap));
    return;
  }
  (*services)->runtime->spawn_service(std::move(bootstrap));
}

}  // namespace app::session
