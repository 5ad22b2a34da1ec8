/*
 * Settles at start whether this process becomes the application or passes its links to one already
 * running. claim_instance registers a GtkApplication and, when it is the primary one, keeps it
 * with the links in a shared state. build then gives that state to a GtkBackend and has the engine
 * assemble the App around it, so the claim has to come first.
 */
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/gtk/internal/backend.h"
#include "platform/internal/engine.h"

namespace platform::gtk {

Instance::Instance(std::shared_ptr<State> state) : state_(std::move(state)) {}
// A moved-from Instance has a null state, which build() turns into an error.
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;
Instance::~Instance() = default;

std::expected<std::optional<Instance>, Error> claim_instance(const std::string& identifier,
                                                             std::vector<std::string> urls, bool single_instance) {
  if (!g_application_id_is_valid(identifier.c_str())) {
    return std::unexpected(Error{"`" + identifier + "` is not a valid application id"});
  }
  // HANDLES_OPEN makes GApplication treat command-line arguments as things to open, which is how
  // links travel. NON_UNIQUE skips the search for a running instance, so the remote branch below
  // is not taken.
  const auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | (single_instance ? 0 : G_APPLICATION_NON_UNIQUE));
  auto application = GObjectPtr<GtkApplication>::adopt(gtk_application_new(identifier.c_str(), flags));
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return std::unexpected(Error{std::string("could not register the application: ") + error->message});
  }
  GApplication* app = G_APPLICATION(application.get());
  if (!g_application_get_is_remote(app)) {
    return Instance(std::make_shared<Instance::State>(Instance::State{std::move(application), std::move(urls)}));
  }

  // Another instance runs: it gets the links (or is brought forward) and this one ends.
  // g_application_run sends them and unregisters from the bus, which a bare
  // g_application_open would leave to the finalizer and its warning.
  std::vector<char*> argv{const_cast<char*>("kestrelon-app")};
  // argv points into the strings of `urls`, which stay alive and unchanged through the run. With
  // two links argv has four entries, and the count passed is 3, leaving out the closing null.
  for (std::string& url : urls) argv.push_back(url.data());
  argv.push_back(nullptr);
  if (const int status = g_application_run(app, static_cast<int>(argv.size()) - 1, argv.data()); status != 0) {
    return std::unexpected(Error{"could not hand the start to the running instance (status " +
                                 std::to_string(status) + ")"});
  }
  base::log::info("platform", "handed the start to the running instance",
                  {{"action", "claim_instance"}, {"outcome", "forwarded"}, {"links", urls.size()}});
  // Success with an empty optional: nothing went wrong, but there is nothing to build.
  return std::optional<Instance>();
}

std::expected<std::unique_ptr<App>, Error> build(Builder&& builder, AppConfig config, Instance instance,
                                                 Options options) {
  if (!instance.state() || !instance.state()->application) {
    return std::unexpected(Error{"the application instance was not claimed"});
  }
  // The backend reads `config` by reference, so it has to be constructed before the next statement
  // moves `config` away.
  auto backend = std::make_unique<GtkBackend>(instance.state(), config, std::move(options));
  return internal::Engine::assemble(std::move(builder), std::move(config), std::move(backend));
}

}  // namespace platform::gtk
