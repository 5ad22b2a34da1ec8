// The front end's commands of folder sync: choose a folder, add one, pause or resume it,
// remove it, and list the signed-in user's folders with their state. They change the
// store's folder records and start or stop the folders' tasks through the manager; the
// store's lock is never held while a task is started or stopped.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"
#include "app/sync/sync_manager.h"
#include "base/json_record.h"

namespace app::sync {

inline constexpr std::size_t kErrorsShown = 50;

struct SyncFileError {
  std::string rel_path;
  std::string error;
};

constexpr auto json_record(base::json::For<SyncFileError>) {
  using base::json::field;
  return base::json::record<SyncFileError>("SyncFileError", field<&SyncFileError::rel_path>("rel_path"),
                                           field<&SyncFileError::error>("error"));
}

struct SyncFolderView {
  std::string id;
  std::string path;
  bool enabled = true;
  bool running = false;
  std::int64_t total = 0;
  std::int64_t synced = 0;
  std::int64_t errored = 0;
  std::vector<SyncFileError> errors;  // the first 50 by relative path
  std::optional<std::string> error;   // why the running folder is not syncing as it should
};

constexpr auto json_record(base::json::For<SyncFolderView>) {
  using base::json::field;
  return base::json::record<SyncFolderView>(
      "SyncFolderView", field<&SyncFolderView::id>("id"), field<&SyncFolderView::path>("path"),
      field<&SyncFolderView::enabled>("enabled"), field<&SyncFolderView::running>("running"),
      field<&SyncFolderView::total>("total"), field<&SyncFolderView::synced>("synced"),
      field<&SyncFolderView::errored>("errored"), field<&SyncFolderView::errors>("errors"),
      field<&SyncFolderView::error>("error"));
}

// The chosen folder's path, or none when the dialog was cancelled.
void sync_pick_folder(commands::Context context, commands::DeferredAnswer<std::optional<std::string>> answer);
std::expected<SyncFolderView, tool::CliError> sync_add_folder(std::string path, std::shared_ptr<AppState> state,
                                                             std::shared_ptr<SyncManager> manager);
std::expected<void, tool::CliError> sync_set_enabled(std::string id, bool enabled, std::shared_ptr<AppState> state,
                                                    std::shared_ptr<SyncManager> manager);
std::expected<void, tool::CliError> sync_remove_folder(std::string id, std::shared_ptr<AppState> state,
                                                      std::shared_ptr<SyncManager> manager);
std::expected<std::vector<SyncFolderView>, tool::CliError> sync_list(std::shared_ptr<AppState> state,
                                                                    std::shared_ptr<SyncManager> manager);

}  // namespace app::sync
