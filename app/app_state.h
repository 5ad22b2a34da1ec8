// The application's shared state, registered as managed state before the application is
// built and handed by type to every command and task that asks for it.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app/session/sso_state.h"
#include "app/desktop/browser.h"
#include "app/store/store.h"

namespace app {

namespace chat {
struct AskRunHandle;  // one running chat turn, owned by the chat engine
}

struct AppState {
  explicit AppState(std::shared_ptr<store::Store> opened) : store(std::move(opened)) {}

  // Every user holds a clone; the store serialises access with its own lock.
  std::shared_ptr<store::Store> store;

  // The running chat turns by conversation id.
  std::mutex runs_mutex;
  std::map<std::string, std::shared_ptr<chat::AskRunHandle>> runs;  // guarded by runs_mutex
  // Set once the application quits: a turn that registers after that is stopped at once.
  bool quitting = false;  // guarded by runs_mutex

  // Raised once the application quits: workspace uploads and downloads end within about
  // a second instead of holding the exit for their time limit.
  std::stop_source transfers;
  // Raised once the application quits: the Vezazarud installer and provider runs end
  // their programs instead of holding the exit.
  std::stop_source provider_work;
};

// The sign-in's state and the controlled browser's; registered empty at start-up, filled
// in by their subsystems.
using session::SsoState;
using browser::BrowserState;

// Opens kestrelon.db in `data_dir` ("." when there is none; the folder is created when
// missing) and marks the replies a previous run left unfinished as failed, before any
// command can read them. Failing to mark is logged and otherwise ignored; failing to open
// is the caller's to report.
std::expected<std::shared_ptr<store::Store>, store::StoreError> open_app_store(
    const std::optional<std::filesystem::path>& data_dir);

}  // namespace app
