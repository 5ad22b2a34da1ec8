// Every authenticated call to the service runs inside call_with_refresh: the request
// runs with the stored session, and a 401 rotates the tokens once (single-flight across
// the whole application) and repeats the request once with the tokens then stored.
// When there is no usable session the tool's side of the sign-in is torn down and the
// page hears "sso:expired" (see session_end.h for who gets that and when).
#pragma once

#include <concepts>
#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include "app/identity/chat_http_error.h"
#include "app/session/app_session.h"
#include "platform/platform.h"

namespace app::session {

namespace call_detail {

template <class R>
inline constexpr bool is_chat_result = false;
template <class T>
inline constexpr bool is_chat_result<std::expected<T, identity::ChatHttpError>> = true;

// No session could be read; `had_row` is what the existence test before the read found.
// Always auth_required; also records the reason, tears down and tells the page, unless
// the user was never signed in (no row, no recorded reason, the tool not paired).
identity::ChatHttpError no_session(platform::App& app, bool had_row);

// The first attempt drew a 401 with `rejected_access_token`: refresh (or find the tokens
// already rotated by another task) and answer the session for the one retry, or the
// error the caller gets (auth_required after a teardown when the refresh is refused).
std::expected<AppSession, identity::ChatHttpError> session_for_retry(platform::App& app,
                                                                    const std::string& rejected_access_token);

bool has_session_row(platform::App& app);
std::optional<AppSession> stored_session(platform::App& app);

}  // namespace call_detail

// Waits for the service: on a service call's fiber (Lane::service) the fiber waits and its
// thread serves others; on any other worker the thread blocks. Never on the main thread.
// Request: callable (const AppSession&) -> std::expected<T, identity::ChatHttpError>; it is
// called at most twice and should make one fresh client per call.
template <class Request>
auto call_with_refresh(platform::App& app, Request&& request) -> std::invoke_result_t<Request&, const AppSession&> {
  using Result = std::invoke_result_t<Request&, const AppSession&>;
  static_assert(call_detail::is_chat_result<Result>,
                "the request answers std::expected<T, identity::ChatHttpError>");

  const bool had_row = call_detail::has_session_row(app);
  const std::optional<AppSession> session = call_detail::stored_session(app);
  if (!session) return std::unexpected(call_detail::no_session(app, had_row));

  Result first = std::invoke(request, std::as_const(*session));
  if (first || !std::holds_alternative<identity::ChatHttpError::AuthRequired>(first.error().value)) return first;

  auto retry = call_detail::session_for_retry(app, session->access_token);
  if (!retry) return std::unexpected(std::move(retry.error()));
  return std::invoke(request, std::as_const(*retry));
}

}  // namespace app::session
