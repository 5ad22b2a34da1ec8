/*
 * Takes the login link from the browser through to a stored session. The link's state is checked
 * against the pending nonce first; an accepted token then runs as a blocking task through
 * run_sign_in, whose single result, success or error text, answer sends to the page. The steps
 * there are ordered: checks that change nothing, the end of another account's session, the tool's
 * login, the session row, then the refresh token and the delayed agent shell start. A failure in
 * the checks, the login or the row ends the sequence.
 */
#include "app/session/sign_in.h"

#include "app/tool/spawn.h"
#include "app/log_targets.h"
#include "app/session/bootstrap.h"
#include "app/session/login_link.h"
#include "app/session/session_access.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/session/sso_state.h"
#include "app/session/token_claims.h"
#include "app/session/tool_side.h"
#include "app/settings/active_binary.h"
#include "base/log.h"

namespace app::session {
namespace {

struct SignInResult {
  bool ok = false;
  std::optional<std::string> error;
};

// Posts to the main thread, so it can be called from the worker that ran the sign-in; the result
// is moved into the closure because that may run after this returns. The error is sent as null on
// success.
void answer(platform::App& app, SignInResult result) {
  // Window calls belong to the main thread; the event follows the window's coming forward.
  app.post_to_main([&app, result = std::move(result)] {
    if (auto window = app.window("main")) {
      (void)(*window)->show();
      (void)(*window)->focus();
    }
    app.emit("sso:result", platform::Json{{"ok", result.ok},
                                          {"error", result.error ? platform::Json(*result.error) : platform::Json(nullptr)}});
  });
}

// The claims the session row is made of; a token without them cannot serve the app's calls.
std::expected<void, std::string> check_claims(const std::string& token) {
  if (!claims::jwt_exp_unverified(token)) {
    base::log::warn(log_targets::kSession, "deep-link JWT missing exp claim; sign-in refused",
                    {{"action", "sso_persist_session"}, {"outcome", "no_exp"}});
    return std::unexpected("invalid_token: no exp claim");
  }
  if (!claims::jwt_container_id_unverified(token)) {
    base::log::warn(log_targets::kSession, "deep-link JWT missing containerId; sign-in refused",
                    {{"action", "sso_persist_session"}, {"outcome", "no_container"}});
    return std::unexpected("invalid_token: no containerId claim");
  }
  return {};
}

std::optional<std::string> stored_user(platform::App& app) {
  const auto session = read_session(app);
  if (!session) return std::nullopt;
  return claims::jwt_user_id_unverified(session->access_token);
}

void end_other_account(platform::App& app, const std::string& token) {
  const auto new_user = claims::jwt_user_id_unverified(token);
  const auto old_user = stored_user(app);
  // Both ids must be known and equal to keep the session: u1 against u1 returns here, while u1
  // against u2, or an id missing on either side, goes on to the teardown.
  if (new_user && old_user && *new_user == *old_user) {
    base::log::debug(log_targets::kSession, "same account re-auth; skipping teardown",
                     {{"action", "sso_login"}, {"outcome", "same_account"}});
    return;
  }
  // A first sign-in (no stored account) counts as a change too: its teardown clears
  // whatever half-state a refused session left.
  base::log::info(log_targets::kSession, "different account detected; tearing down old session before pair",
                  {{"action", "sso_login"},
                   {"outcome", "account_changed"},
                   {"new_user", new_user.value_or("")},
                   {"old_user", old_user.value_or("")}});
  (void)clear_session(app);
  (void)tool_side::stop_agent_shell(app);
}

SignInResult run_sign_in(platform::App& app, const std::string& token) {
  const auto tool = settings::resolve_active_bin();
  std::error_code missing;
  if (!tool || !std::filesystem::exists(*tool, missing)) return {false, "cli_not_installed"};
  // Checked before anything is torn down, so a token without the needed claims leaves the current
  // account signed in.
  if (auto checked = check_claims(token); !checked) return {false, checked.error()};

  // Runs before the login so that the old account's teardown comes ahead of the tool's change of
  // identity.
  end_other_account(app, token);
  if (auto paired = pair_sso_jwt(*tool, token); !paired) {
    base::log::warn(log_targets::kSession, "SSO login failed: " + paired.error().message(),
                    {{"action", "sso_login"}, {"outcome", "pair_error"}});
    return {false, paired.error().message()};
  }
  base::log::info(log_targets::kSession, "pair_sso_jwt succeeded", {{"action", "sso_login"}, {"outcome", "pair_ok"}});

  if (auto persisted = persist_app_session(app, token); !persisted) return {false, persisted.error()};
  base::log::info(log_targets::kSession, "app session persisted", {{"action", "sso_login"}, {"outcome", "session_persisted"}});
  clear_last_expiry_reason(app);
  base::log::info(log_targets::kSession, "expiry state cleared", {{"action", "sso_login"}, {"outcome", "expiry_cleared"}});
  // Comes after the row is stored: that row has no refresh token yet, and row::set_refresh_token
  // changes nothing when there is no row.
  bootstrap_refresh_token(app, token);
  base::log::info(log_targets::kSession, "refresh token bootstrapped", {{"action", "sso_login"}, {"outcome", "bootstrap_done"}});
  tool_side::start_agent_shell_later(app, timings(app).autostart_after_sign_in, tool_side::Autostart::after_sign_in);
  return {true, std::nullopt};
}

}  // namespace

std::expected<void, tool::CliError> pair_sso_jwt(const std::filesystem::path& tool, const std::string& token) {
  // The "-" makes the tool read the token from standard input, which keeps it out of the process
  // arguments that other programs can list.
  auto ran = tool::spawn::run(tool.native(), {"login", "--jwt", "-", "--enable-shell", "--enable-files"},
                             {.stdin_text = token, .limits = {}});
  if (ran) return {};
  return std::unexpected(ran.error());
}

std::expected<void, std::string> persist_app_session(platform::App& app, const std::string& token) {
  // Repeated for callers that come here directly; it is also what makes dereferencing the two
  // optional claims below valid.
  if (auto checked = check_claims(token); !checked) return checked;
  const AppSession session{.access_token = token,
                           .expires_at = *claims::jwt_exp_unverified(token),
                           .container_id = *claims::jwt_container_id_unverified(token),
                           .refresh_token = std::nullopt,
                           .device_id = std::nullopt};
  auto store = app_store(app);
  auto written = store ? (*store)->with_connection([&](store::sqlite::Connection& connection) {
    return row::set(connection, session, unix_now());
  })
                       : std::expected<void, store::StoreError>(std::unexpected(store.error()));
  if (!written) {
    base::log::warn(log_targets::kSession, "failed to persist app session: " + written.error().message,
                    {{"action", "sso_persist_session"}, {"outcome", "db_error"}});
    return std::unexpected("session_store_failed: " + written.error().message);
  }
  // Reached only after a successful write and outside the store's connection, so listeners that
  // read the session find the new row.
  account_changed(app);
  return {};
}

void sign_in_with_token(platform::App& app, const std::string& token) { answer(app, run_sign_in(app, token)); }

void handle_sso_deep_link(platform::App& app, std::string_view url) {
  auto callback = parse_callback(url);
  if (!callback) return;
  auto sso = app.state<SsoState>();
  // This call uses the nonce up on a match, fresh or stale, so it is made once per link and its
  // answer decides everything below. Without a registered SsoState no link can match.
  const NonceMatch match = sso ? (*sso)->take_if_matches(callback->state) : NonceMatch::not_ours;
  if (match == NonceMatch::not_ours) {
    // Anyone can hand the desktop a login link; one that answers no sign-in of ours must
    // neither sign this window out nor spend the sign-in the user is waiting on.
    base::log::warn(log_targets::kSession, "ignored SSO deep link: its state is not the pending sign-in's nonce",
                    {{"action", "sso_callback"}, {"outcome", "not_ours"}});
    return;
  }
  if (match == NonceMatch::stale) {
    base::log::warn(log_targets::kSession, "rejected SSO deep link: unknown/expired state nonce",
                    {{"action", "sso_callback"}, {"outcome", "state_mismatch"}});
    spawn_task_after(app, timings(app).rejected_link_answer, [&app] {
      app.emit("sso:result", platform::Json{{"ok", false}, {"error", "state_mismatch"}});
    });
    return;
  }
  // The token is moved into the task because the callback ends with this function; the blocking
  // pool is asked for since the sign-in waits on a child process.
  spawn_task(app, [&app, token = std::move(callback->jwt)] { sign_in_with_token(app, token); }, true);
}

}  // namespace app::session
