#include "app/setup_hook.h"

#include <chrono>
#include <thread>

#include "app/deeplink/boot_mark.h"
#include "app/deeplink/dispatch.h"
#include "app/session/bootstrap.h"
#include "app/session/session_services.h"

namespace app {
namespace {

// A restart link that arrives before this mark is the one that launched the program.
constexpr std::chrono::milliseconds kBootCompleteAfter{1500};

}  // namespace

std::expected<void, platform::Error> run_setup_hook(platform::App& app) {
  session::spawn_task(
      app,
      [&app] {
        std::this_thread::sleep_for(kBootCompleteAfter);
        deeplink::mark_boot_complete(app);
      },
      /*blocking=*/true);
  session::maybe_bootstrap_on_startup(app);
  deeplink::listen_for_deep_links(app);
  return {};
}

}  // namespace app
