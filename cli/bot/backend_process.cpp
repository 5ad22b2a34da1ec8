/*
 * Runs one child process under a deadline, a stop token and an output cap, and folds its failures
 * into one line of text. Standard output collects in a string and standard error in a StderrTail,
 * both fed by stream callbacks. The stop callback, the start callback and the output cap all kill
 * through kill_group, which needs the mutex held. Once the stream returns, the outcome is judged
 * in a fixed order: stream error, overflow, cancel, bad status, success.
 */
#include "cli/bot/backend_process.h"

#include <signal.h>

#include <mutex>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/process.h"
#include "base/utf8.h"
#include "base/trim.h"

namespace tool::bot {

namespace {

constexpr std::size_t kStderrTail = 500;
// Standard error kept while the backend runs: its end is all the error line shows, and a
// backend writing without end must not grow the daemon.
constexpr std::size_t kStderrKept = 64 * 1024;
// The argument list goes into log lines; a long prompt is shortened there.
constexpr std::size_t kShownArgBytes = 200;

std::string shown_args(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    if (args[i].size() <= kShownArgBytes) {
      out += args[i];
    } else {
      out += base::utf8::decode_lossy(std::string_view(args[i]).substr(0, kShownArgBytes));
      out += "…";
    }
  }
  return out + "]";
}

std::string stderr_tail(std::string_view bytes) {
  if (bytes.size() > kStderrTail) bytes = bytes.substr(bytes.size() - kStderrTail);
  return base::utf8::decode_lossy(base::trim(bytes));
}

// The last `kStderrKept` bytes of what arrives, at a cost proportional to what arrives.
class StderrTail {
 public:
  void append(std::string_view piece) {
    bytes_.append(piece);
    // Erasing waits until the buffer passes 128 KiB and then cuts it to 64 KiB, so each move of 64
    // KiB is paid for by at least as much new input. bytes() hides the surplus in between.
    if (bytes_.size() > 2 * kStderrKept) bytes_.erase(0, bytes_.size() - kStderrKept);
  }
  std::string_view bytes() const {
    const std::string_view all = bytes_;
    return all.size() > kStderrKept ? all.substr(all.size() - kStderrKept) : all;
  }

 private:
  std::string bytes_;
};

std::string status_text(const base::process::ExitStatus& status, std::chrono::milliseconds limit) {
  // Tested before the signal, because a killed process also reports one and the time limit is the
  // real cause.
  if (status.timed_out) return fmt::format("time limit of {} passed; process group killed", base::go::duration(limit));
  if (status.signal != 0) return fmt::format("signal: {}", ::strsignal(status.signal));
  return fmt::format("exit status {}", status.code);
}

}  // namespace

std::expected<std::string, std::string> run_backend_program(const CallContext& context, const BackendProgram& run,
                                                            std::size_t output_cap) {
  const auto failure = [&](std::string_view what, std::string_view err) {
    return std::unexpected(fmt::format("{} {}: {} (stderr: {})", run.program, shown_args(run.args), what,
                                       stderr_tail(err)));
  };
  const auto limit = context.remaining();
  if (context.stop.stop_requested()) return failure("cancelled before start", {});

  base::process::Command command{.program = run.program,
                                 .args = run.args,
                                 .env = run.env,
                                 .stdin_data = run.stdin_text,
                                 .own_process_group = true};
  std::mutex mutex;
  pid_t group = -1;
  bool ended = false;
  bool flooded = false;
  const auto kill_group = [&] {
    // A negative pid signals the whole group. The ended check keeps a late stop from hitting a
    // group id the system may have given to something else.
    if (group > 0 && !ended) ::kill(-group, SIGKILL);
  };
  std::stop_callback on_stop(context.stop, [&] {
    std::lock_guard lock(mutex);
    kill_group();
  });
  std::string out;
  StderrTail err;
  auto finished = base::process::stream(
      command,
      {.on_start =
           [&](pid_t pid) {
             std::lock_guard lock(mutex);
             group = pid;
             // A stop that arrived before the pid was known found group at -1 and killed nothing,
             // so it is checked again here.
             if (context.stop.stop_requested()) kill_group();
           },
       .on_stdout =
           [&](std::string_view piece) {
             if (flooded) return;
             // The piece that would cross the cap is dropped whole, so out never exceeds it;
             // exactly output_cap bytes still pass.
             if (out.size() + piece.size() > output_cap) {
               std::lock_guard lock(mutex);
               flooded = true;
               kill_group();
               return;
             }
             out.append(piece);
           },
       .on_stderr = [&](std::string_view piece) { err.append(piece); }},
      // A helper the backend started and left running would otherwise stay, one per message.
      {.time_limit = limit, .end_group_at_exit = true});
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  if (!finished) return failure(finished.error().message, {});
  // Comes ahead of the status checks, since the kill made for the overflow would otherwise be
  // reported as a mere signal.
  if (flooded) return failure(fmt::format("output exceeds {} bytes; process group killed", output_cap), err.bytes());
  // A backend that finished successfully despite a stop keeps its reply.
  if (context.stop.stop_requested() && !finished->status.success()) {
    return failure("cancelled; process group killed", err.bytes());
  }
  if (!finished->status.success()) return failure(status_text(finished->status, limit), err.bytes());
  return out;
}

}  // namespace tool::bot
