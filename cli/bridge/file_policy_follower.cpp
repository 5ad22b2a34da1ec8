#include "cli/bridge/file_policy_follower.h"

#include <cstdint>
#include <optional>

#include "cli/bridge/run_loop.h"
#include "cli/shell/policy_yaml.h"

namespace tool::bridge {

void follow_file_policy(std::stop_token stop, const std::filesystem::path& file, shell::FilePolicy& files,
                        shell::Confinement& confinement, std::chrono::milliseconds period) {
  // Read on a change of the file only: a file that does not parse is logged once, not
  // at every look.
  bool looked = false;
  std::optional<std::int64_t> seen;
  while (sleep_for(stop, period)) {
    confinement.keep_masks();
    const auto changed_at = shell::modification_time(file);
    if (looked && changed_at == seen) continue;
    looked = true;
    seen = changed_at;
    if (files.maybe_reload()) confinement.follow(files.manifest().write_allow);
  }
}

}  // namespace tool::bridge
