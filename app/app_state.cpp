/*
 * Turns an optional data folder into an open store. Making the folder, opening the database and
 * settling unfinished replies run in that order, and only the opening can make the call fail.
 */
#include "app/app_state.h"

#include "app/tool/paths.h"
#include "app/log_targets.h"
#include "app/store/messages.h"
#include "base/log.h"

namespace app {

std::expected<std::shared_ptr<store::Store>, store::StoreError> open_app_store(
    const std::optional<std::filesystem::path>& data_dir) {
  // Without a folder the database is kestrelon.db in the process's working directory.
  const std::filesystem::path folder = data_dir.value_or(".");
  // A folder that cannot be made is left to the open below to report.
  (void)tool::paths::create_data_dir(folder);
  auto opened = store::Store::open(folder / "kestrelon.db");
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto marked = (*opened)->with_connection(
      [](store::sqlite::Connection& connection) { return store::mark_interrupted(connection); });
  if (!marked) {
    base::log::warn(log_targets::kApp, "could not mark unfinished messages as interrupted",
                    {{"action", "mark_interrupted"}, {"outcome", "error"}, {"error", marked.error().message}});
  }
  return std::move(*opened);
}

}  // namespace app
