// The exec frame: the exec gate first, then the command through bash with a
// wrapper that reports the shell's final working directory, run where the confinement
// says (inside the command namespace unless --yolo), output capped, one answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/bridge/frames.h"
#include "cli/handler/working_dir.h"
#include "cli/shell/confinement/confinement.h"
#include "cli/shell/exec_gate/exec_policy.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::handler {

inline constexpr std::chrono::milliseconds kDefaultExecTimeLimit{30000};
inline constexpr std::int64_t kDefaultOutputCap = 65536;
inline constexpr std::int64_t kOutputLineCap = 200;

struct ExecTimings {
  // After the time limit the command's whole process group gets SIGTERM, then SIGKILL
  // after `kill_grace`; pipes a left-behind process still holds are read for
  // `drain_grace` more and then abandoned, so nothing can hold the answer back.
  std::chrono::milliseconds kill_grace{2000};
  std::chrono::milliseconds drain_grace{250};
};

// Everything but "type" and "id" of the answer. `dir` empty or "~": the daemon's own;
// `write_allow`: the file policy's write list in force, which the confinement follows;
// `under_way` is called once the command is on its way (group_run.h).
// Output past the caps is read and dropped as it comes (kept_output.h).
bridge::ExecResult run_shell(std::stop_token stop, shell::Confinement& confinement,
                             const std::vector<std::string>& write_allow, std::string_view command,
                             const std::string& dir, std::chrono::milliseconds time_limit, std::int64_t byte_cap,
                             const ExecTimings& timings, std::function<void()> under_way);

// Decides, runs and answers one exec frame; `cwd` is the connection's directory. The
// file gate judges where the command's redirections point. When commands cannot be
// confined, an allowed one is refused with the reason.
bridge::ExecResult handle_exec(std::stop_token stop, const shell::ExecPolicy& policy, const shell::FilePolicy& files,
                               shell::Confinement& confinement, WorkingDir& cwd, const bridge::InFrame& frame,
                               const ExecTimings& timings = {});

}  // namespace tool::handler
