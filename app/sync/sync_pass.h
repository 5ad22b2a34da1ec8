// The two passes of a synced folder, both moving files through the tool: the push pass
// (local to workspace) walks the folder, the pull pass (workspace to local) goes by the
// workspace's listing. Each file's fate is decided from both sides against its last
// transfer (sync_decision.h); a pull lands only by a rename inside the folder, a push
// sends a copy taken while the file held still and goes over the workspace's copy only
// while a fresh listing shows that copy as the decision found it, and a file changed on
// both sides keeps both copies. No pass ever deletes a file on either side, and a stopped
// pass writes nothing more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/store/store.h"
#include "app/sync/sync_progress.h"
#include "app/sync/tool_control.h"

namespace app::sync {

inline constexpr std::int64_t kPushLimit = 104857600;

using ProgressSink = std::function<void(Phase phase, std::optional<std::string> current, std::optional<std::string> error)>;

struct PassContext {
  store::Store& store;
  std::string folder_id;
  std::filesystem::path root;
  // The folder's own private place for the copies that pushes send (never inside the
  // synced folder, which may be read-only, and whose watch would see them).
  std::filesystem::path staging;
  ToolControl& tool;
  std::function<std::optional<std::filesystem::path>()> resolve_tool;
  ProgressSink emit;
  // Why the folder is not fully covered (its watch could not be set on every folder):
  // shown as the "error" phase in place of "idle" at the end of each pass.
  std::optional<std::string> standing_problem;
};

// The push pass. With `sweep`, temporary files of pulls and copies of pushes that never
// finished are removed first (no pass ever pushes them). Answers the folders it walked,
// for the watch (empty when there was no tool).
std::vector<std::filesystem::path> run_pass(PassContext& context, bool sweep = false);

// The pull pass.
void run_downlink(PassContext& context);

}  // namespace app::sync
