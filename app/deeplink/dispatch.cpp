/*
 * Routes opened deep links by their action: sign-in links go to the session code, while checkout
 * returns and restarts are handled here. A checkout return brings the main window forward and,
 * after a configured delay, emits credit:result to the page. A restart first schedules the new
 * start and then asks the app to exit, unless boot completed too recently.
 */
#include "app/deeplink/dispatch.h"

#include "app/deeplink/boot_mark.h"
#include "app/deeplink/relaunch.h"
#include "app/log_targets.h"
#include "app/session/session_services.h"
#include "app/session/sign_in.h"
#include "base/log.h"

namespace app::deeplink {
namespace {
constexpr std::string_view kScheme = "kestrelon://";
constexpr std::chrono::milliseconds kRestartThreshold{1500};

void handle_credit(platform::App& app, std::string_view url) {
  CreditResult result = read_credit_query(url);
  base::log::info(log_targets::kDeeplink,
                  "credit-return deep link: status=" + result.status +
                      " session_id_present=" + (result.session_id ? "true" : "false"),
                  {{"action", "credit_callback"}, {"outcome", "ok"}});
  if (auto window = app.window("main")) {
    (void)(*window)->show();
    (void)(*window)->focus();
  }
  // The task runs after a delay, so it owns the parsed result instead of viewing url; app is
  // captured by reference and must still exist then.
  session::spawn_task_after(app, session::timings(app).credit_result_delay, [&app, result = std::move(result)] {
    const auto text_or_null = [](const std::optional<std::string>& text) {
      return text ? platform::Json(*text) : platform::Json(nullptr);
    };
    app.emit("credit:result", platform::Json{{"status", result.status},
                                             {"sessionId", text_or_null(result.session_id)},
                                             {"checkout", text_or_null(result.checkout)}});
  });
}

void handle_restart(platform::App& app) {
  const auto mark = boot_complete_at(app);
  // With no mark yet the elapsed time is zero, so the link counts as a cold start. A mark at 10.0
  // s and a link at 11.2 s give 1200 ms, which is skipped; at 11.5 s the restart goes ahead.
  const auto elapsed = mark ? std::max(BootClock::duration::zero(), BootClock::now() - *mark) : BootClock::duration::zero();
  if (elapsed < kRestartThreshold) {
    base::log::info(log_targets::kDeeplink, "<scheme>://restart on cold start — skipping restart",
                    {{"action", "app_restart_deeplink"}, {"outcome", "cold_start_skip"}});
    return;
  }
  base::log::info(log_targets::kDeeplink, "restarting app", {{"action", "app_restart_deeplink"}});
  auto hook = app.state<RelaunchHook>();
  // A registered hook with a callable takes the place of the real waiter; its failure keeps the
  // app running in the same way.
  auto scheduled = (hook && (*hook)->relaunch) ? (*hook)->relaunch() : schedule_relaunch();
  if (!scheduled) {
    // Quitting without a way back would leave the user with no app at all.
    base::log::warn(log_targets::kDeeplink, "could not schedule the new start; staying up",
                    {{"action", "app_restart_deeplink"}, {"outcome", "relaunch_failed"}, {"error", scheduled.error()}});
    return;
  }
  app.request_exit(0);
}

}  // namespace

CreditResult read_credit_query(std::string_view url) {
  CreditResult result;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return result;
  std::string_view query = url.substr(question + 1);
  // A second question mark ends the query: "?status=ok?x=1" leaves "status=ok". Without one, find
  // gives npos and the whole rest is kept.
  query = query.substr(0, query.find('?'));
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto equals = piece.find('=');
    const std::string_view key = piece.substr(0, equals);
    // A piece without "=" has no value, which reads as empty for both keys.
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    // For repeated keys the last one wins, except that an empty session_id or checkout leaves an
    // earlier value in place: "checkout=a&checkout=" keeps "a".
    if (key == "status") result.status = std::string(value);
    if (key == "session_id" && !value.empty()) result.session_id = std::string(value);
    if (key == "checkout" && !value.empty()) result.checkout = std::string(value);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return result;
}

void dispatch(platform::App& app, std::string_view url) {
  if (!url.starts_with(kScheme)) return;
  const std::string_view rest = url.substr(kScheme.size());
  const std::string_view action = rest.substr(0, rest.find_first_of("/?#"));
  if (action == "credit-return") {
    handle_credit(app, url);
  } else if (action == "login") {
    session::handle_sso_deep_link(app, url);
  } else if (action == "restart") {
    handle_restart(app);
  }
}

void listen_for_deep_links(platform::App& app) {
  app.deep_links().on_open([&app](const std::vector<std::string>& urls) {
    for (const auto& url : urls) dispatch(app, url);
  });
}

}  // namespace app::deeplink
