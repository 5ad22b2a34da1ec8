#include "cli/handler/exec_handler.h"

#include <utility>

#include "base/process.h"
#include "cli/handler/kept_output.h"
#include "cli/shell/daemon_log.h"

namespace tool::handler {

namespace {

bool names_no_dir(std::string_view dir) { return dir.empty() || dir == "~"; }

// Every line runs in the one shell whose grammar the exec gate reads, whatever the
// user's login shell: bash, without start-up files, and without the variables through
// which it would read other code (BASH_ENV, ENV) or other reading rules (SHELLOPTS,
// BASHOPTS) before the line. The environment is cut here, in the command itself, so it
// holds inside the command namespace as outside it; bash is started directly, with no
// program in between to load first.
base::process::Command shell_command(std::string script) {
  return {.program = std::string(bridge::kExecShell),
          .args = {"--noprofile", "--norc", "-c", std::move(script)},
          .unset_env = {"BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS"},
          .own_process_group = true};
}

}  // namespace

bridge::ExecResult run_shell(std::stop_token stop, shell::Confinement& confinement,
                             const std::vector<std::string>& write_allow, std::string_view command,
                             const std::string& dir, std::chrono::milliseconds time_limit, std::int64_t byte_cap,
                             const ExecTimings& timings, std::function<void()> under_way) {
  // bash writes its standard output a line at a time: with its one line feed at its
  // end, the wrapper's line goes out in one write, one wake-up of the daemon's reader.
  std::string script(command);
  script += "\n__kr_rc=$?; printf '";
  script += kCwdMarker;
  script += "%s";
  script += kCwdMarker;
  script += "\\n' \"$PWD\"; exit $__kr_rc";

  base::process::Command child = shell_command(std::move(script));
  if (!names_no_dir(dir)) child.working_dir = dir;

  KeptOutput out(byte_cap);
  KeptOutput err(byte_cap);
  const auto start = std::chrono::steady_clock::now();
  // A daemon shutdown ends the command's whole group at once.
  auto finished = confinement.run(
      stop, child, {.time_limit = time_limit, .kill_grace = timings.kill_grace, .drain_grace = timings.drain_grace},
      {.out = [&out](std::string_view piece) { out.append(piece); },
       .err = [&err](std::string_view piece) { err.append(piece); },
       .under_way = std::move(under_way)},
      write_allow);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  bridge::ExecResult result;
  result.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (!finished) {
    result.status = "error";
    result.exit_code = -1;
    result.error = finished.error().message;
    return result;
  }
  const std::string fallback = names_no_dir(dir) ? std::string() : dir;
  auto split = std::move(out).split_cwd(fallback, kOutputLineCap);
  const auto& capped_out = split.output;
  const auto capped_err = err.capped(kOutputLineCap);
  result.stdout_text = capped_out.text;
  result.stderr_text = capped_err.text;
  result.stdout_lines = capped_out.lines;
  result.stderr_lines = capped_err.lines;
  result.truncated = capped_out.truncated || capped_err.truncated;
  result.cwd = split.dir;
  const auto& status = finished->status;
  if (status.timed_out) {
    result.status = "timeout";
    result.error = "command timed out";
    return result;
  }
  result.status = "exited";
  result.exit_code = status.signal != 0 ? -1 : status.code;
  return result;
}

bridge::ExecResult handle_exec(std::stop_token stop, const shell::ExecPolicy& policy, const shell::FilePolicy& files,
                               shell::Confinement& confinement, WorkingDir& cwd, const bridge::InFrame& frame,
                               const ExecTimings& timings) {
  const std::string dir = names_no_dir(frame.cwd) ? cwd.get() : frame.cwd;
  const auto decision = policy.decide(frame.cmd, shell::daemon_scope(files, names_no_dir(dir) ? std::string_view() : dir));
  if (!decision.allowed) {
    shell::logf("agent-shell: DENIED by local policy: {}", frame.cmd);
    return bridge::ExecResult{.status = "denied", .error = "blocked by local exec policy"};
  }
  if (confinement.state() == shell::Confinement::State::unavailable) {
    shell::logf("agent-shell: DENIED, commands cannot be confined: {}", frame.cmd);
    return bridge::ExecResult{.status = "denied", .error = confinement.reason()};
  }
  const auto limit = frame.timeout_ms >= 1 ? std::chrono::milliseconds(frame.timeout_ms) : kDefaultExecTimeLimit;
  const auto cap = frame.max_output_bytes >= 1 ? frame.max_output_bytes : kDefaultOutputCap;
  // Said once the command is on its way, not before: the write into the log takes as
  // long as the gate, and the namespace starts the command meanwhile. A command that
  // never got under way is logged all the same.
  bool said = false;
  const auto say_running = [&said, &frame] {
    if (!std::exchange(said, true)) shell::logf("agent-shell: running: {}", frame.cmd);
  };
  auto result = run_shell(stop, confinement, files.manifest().write_allow, frame.cmd, dir, limit, cap, timings,
                          say_running);
  say_running();
  cwd.set(result.cwd);
  return result;
}

}  // namespace tool::handler
