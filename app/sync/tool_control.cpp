/*
 * Runs the tool and collects its output, while a stop from another thread can end it midway. The
 * mutex guards the stop flag, signal and child pid they share; while the flag is set, run starts
 * nothing.
 */
#include "app/sync/tool_control.h"

#include <signal.h>

#include "app/tool/spawn.h"
#include "base/utf8.h"

namespace app::sync {

std::expected<std::string, tool::CliError> ToolControl::run(const std::filesystem::path& tool,
                                                           const std::vector<std::string>& args) {
  if (stopped()) return std::unexpected(tool::CliError::spawn("stopped"));
  std::string out;
  auto ran = tool::spawn::stream(
      base::utf8::decode_lossy(tool.string()), args, [&out](std::string_view text) { out += text; },
      [this](std::uint32_t pid) {
        std::lock_guard lock(mutex_);
        child_ = static_cast<pid_t>(pid);
        // Stopped between the check above and the start: end it at once.
        if (stopped_) ::kill(-child_, signal_);
      });
  {
    std::lock_guard lock(mutex_);
    // With 0 here, a later stop only sets the flag and signals no reused id.
    child_ = 0;
  }
  if (!ran) return std::unexpected(std::move(ran.error()));
  return out;
}

void ToolControl::stop(int signal) {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  signal_ = signal;
  // A negative pid signals the whole process group.
  if (child_ > 0) ::kill(-child_, signal);
}

bool ToolControl::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace app::sync
