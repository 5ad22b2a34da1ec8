// kestrelon-app: the desktop application.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/paths.h"
#include "app/context/app_context.h"
#include "app/context/embedded_assets.h"
#include "app/run.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/page_painting.h"

// Reads the command line, then hands app::run the steps of starting up: building the context,
// claiming the single instance, building the application and reporting a failure. The steps are
// lambdas that share locals of main, so those locals must outlive the run call. The version
// request and unknown options return before any of these steps.
int main(int argc, char** argv) {
  // Matches only as the sole argument; beside others, --version falls into the unknown-option
  // branch below and exits with 2.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("kestrelon-app %s\n", KESTRELON_VERSION);
    return 0;
  }
  platform::gtk::Options options;
  // First, while this is the only thread: it may set the environment WebKit reads.
  options.cpu_painting = platform::gtk::choose_page_painting();
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg.starts_with('-')) {
      std::fprintf(stderr, "kestrelon-app: unknown option %s (it takes --version, --automation and links)\n", argv[i]);
      return 2;
    } else {
      links.emplace_back(arg);
    }
  }
  std::optional<platform::gtk::Instance> instance;
  auto claim = [&]() -> std::expected<bool, std::string> {
    // Moves the links out, so only the first call passes them on.
    auto claimed = platform::gtk::claim_instance(std::string(app::tool::paths::bundle_id()), std::move(links));
    if (!claimed) return std::unexpected(claimed.error().message);
    if (!*claimed) return false;  // the running instance has the links now
    instance = std::move(*claimed);
    return true;
  };
  // Without a data folder the option keeps its default. It is set before app::run because
  // build_app reads options by reference.
  if (auto data_dir = app::tool::paths::data_dir()) options.web_data_dir = *data_dir / "webview";

  // The config refers to the context's asset table: the context lives as long as main.
  std::optional<app::context::AppContext> context;
  auto build_context = [&]() -> std::expected<platform::AppConfig, std::string> {
    auto made = app::context::make_app_context(app::context::embedded_assets());
    if (!made) return std::unexpected(made.error().message());
    context = std::move(*made);
    return app::context::app_config(*context);
  };
  auto build_app = [&](platform::Builder&& builder, platform::AppConfig config) {
    // Dereferences and empties instance, so it may run only after claim has returned true, and
    // only once.
    return platform::gtk::build(std::move(builder), std::move(config), std::move(*instance), options);
  };
  auto notice = [](const std::string& reason) {
    (void)platform::gtk::show_fatal_message("Kestrelon could not start", reason);
  };
  return app::run(build_context, claim, build_app, std::cerr, notice);
}
