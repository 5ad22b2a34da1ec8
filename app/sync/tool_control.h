// The tool runs of one folder's task, and the stop that abandons them: once stopped, a
// run in progress has its process group signalled and no further run starts. A folder
// has at most one run at a time.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/tool/cli_error.h"

namespace app::sync {

class ToolControl {
 public:
  // The run's standard output; a failure is the runner's error, a stopped task's an
  // error of kind spawn ("stopped").
  std::expected<std::string, tool::CliError> run(const std::filesystem::path& tool, const std::vector<std::string>& args);

  // `signal` reaches the group of the run in progress (SIGTERM lets the tool clean up
  // after itself; SIGKILL at exit).
  void stop(int signal);
  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;  // guarded by mutex_
  pid_t child_ = 0;       // guarded by mutex_; the running tool, its group's leader
  int signal_ = 0;        // guarded by mutex_
};

}  // namespace app::sync
