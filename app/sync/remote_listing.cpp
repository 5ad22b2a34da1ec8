/*
 * Parses the tool's whole JSON listing first, then classifies each entry's path and moves only the
 * plain ones on, so a malformed text yields no partial list.
 */
#include "app/sync/remote_listing.h"

#include <variant>

#include "app/log_targets.h"
#include "app/sync/workspace_path.h"
#include "base/log.h"

namespace app::sync {

std::expected<std::vector<RemoteFile>, std::string> read_listing(std::string_view output) {
  auto listed = base::json::read_text<std::vector<RemoteFile>>(output);
  if (!listed) return std::unexpected(listed.error().message());
  std::vector<RemoteFile> kept;
  kept.reserve(listed->size());
  for (auto& file : *listed) {
    const auto path = classify_workspace_path(file.path);
    if (const auto* refused = std::get_if<RefusedPath>(&path)) {
      base::log::warn(log_targets::kSync, "workspace path refused",
                      {{"action", "sync_listing"}, {"outcome", "path_refused"}, {"rel", file.path}, {"error", refused->reason}});
      continue;
    }
    // What is neither refused nor plain is dropped without a log line; an empty result is no
    // error.
    if (std::holds_alternative<PlainPath>(path)) kept.push_back(std::move(file));
  }
  return kept;
}

}  // namespace app::sync
