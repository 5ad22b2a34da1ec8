#include "cli/handler/exec_handler.h"

#include "base/process.h"
#include "base/trim.h"
#include "cli/shell/daemon_log.h"

namespace tool::handler {

namespace {

constexpr std::string_view kMarker = "\x1e__kr_cwd__\x1e";

bool names_no_dir(std::string_view dir) { return dir.empty() || dir == "~"; }

// Every line runs in the one shell whose grammar the exec gate reads, whatever the
// user's login shell: bash, without start-up files, and without the variables through
// which it would read other code (BASH_ENV, ENV) or other reading rules (SHELLOPTS,
// BASHOPTS) before the line. The environment is cut here, in the command itself, so it
// holds inside the command namespace as outside it.
base::process::Command shell_command(std::string script) {
  return {.program = "/usr/bin/env",
          .args = {"-u", "BASH_ENV", "-u", "ENV", "-u", "SHELLOPTS", "-u", "BASHOPTS", std::string(bridge::kExecShell),
                   "--noprofile", "--norc", "-c", std::move(script)},
          .own_process_group = true};
}

}  // namespace

SplitOutput split_cwd(std::string_view output, std::string_view fallback) {
  const auto at = output.rfind(kMarker);
  if (at == std::string_view::npos) return {std::string(fallback), std::string(output)};
  std::string dir(base::trim(output.substr(at + kMarker.size())));
  auto before = output.substr(0, at);
  if (!before.empty() && before.back() == '\n') before.remove_suffix(1);
  return {dir.empty() ? std::string(fallback) : std::move(dir), std::string(before)};
}

Capped cap_lines(std::string_view text, std::int64_t line_cap, std::int64_t byte_cap) {
  if (text.empty()) return {};
  Capped out;
  std::int64_t pieces = 1;
  std::size_t cut = std::string_view::npos;  // end of the last kept line
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (line_cap > 0 && pieces == line_cap && cut == std::string_view::npos) cut = i;
    ++pieces;
  }
  out.lines = text.back() == '\n' ? pieces - 1 : pieces;
  std::string_view kept = text;
  if (line_cap > 0 && out.lines > line_cap) {
    kept = text.substr(0, cut);
    out.truncated = true;
  }
  if (byte_cap > 0 && static_cast<std::int64_t>(kept.size()) > byte_cap) {
    kept = kept.substr(0, static_cast<std::size_t>(byte_cap));
    out.truncated = true;
  }
  out.text = std::string(kept);
  return out;
}

bridge::ExecResult run_shell(std::stop_token stop, shell::Confinement& confinement, std::string_view command,
                             const std::string& dir, std::chrono::milliseconds time_limit, std::int64_t byte_cap,
                             const ExecTimings& timings) {
  std::string script(command);
  script += "\n__kr_rc=$?; printf '\\n";
  script += kMarker;
  script += "%s\\n' \"$PWD\"; exit $__kr_rc";

  base::process::Command child = shell_command(std::move(script));
  if (!names_no_dir(dir)) child.working_dir = dir;

  const auto start = std::chrono::steady_clock::now();
  // A daemon shutdown ends the command's whole group at once.
  auto finished = confinement.run(
      stop, child, {.time_limit = time_limit, .kill_grace = timings.kill_grace, .drain_grace = timings.drain_grace});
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
  auto split = split_cwd(finished->stdout_bytes, fallback);
  const auto capped_out = cap_lines(split.output, kOutputLineCap, byte_cap);
  const auto capped_err = cap_lines(finished->stderr_bytes, kOutputLineCap, byte_cap);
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
  shell::logf("agent-shell: running: {}", frame.cmd);
  auto result = run_shell(stop, confinement, frame.cmd, dir, limit, cap, timings);
  cwd.set(result.cwd);
  return result;
}

}  // namespace tool::handler
