/*
 * Starts the tool through base::process and turns the ways it can fail into CliError. run()
 * decodes the output in one go after the child has ended, while stream() decodes it piece by piece
 * as it arrives. Both judge the result in the same order: a failed start or wait, then the time
 * limit, then the exit status. Log lines name a call by its first argument only, so later
 * arguments stay out of that label.
 */
#include "app/tool/spawn.h"

#include <chrono>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/utf8_stream.h"

namespace app::tool::spawn {
namespace {

using Clock = std::chrono::steady_clock;

// {"update", "--check"} is labelled "update". The view points into `args`, which must outlive it.
std::string_view label_of(const std::vector<std::string>& args) {
  return args.empty() ? std::string_view("<bare>") : std::string_view(args.front());
}

base::process::Command command_for(std::string_view program, const std::vector<std::string>& args,
                                   const RunOptions& options) {
  base::process::Command command{std::string(program), args};
  command.stdin_data = options.stdin_text;
  return command;
}

std::int64_t latency_ms(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

// An end with status 3 gives 3, a death by signal 9 gives -1; the signal's number is not passed
// on.
std::int32_t exit_code(const base::process::ExitStatus& status) {
  return status.signal != 0 ? -1 : status.code;
}

// Logs first, because the return line moves `detail` away.
CliError spawn_error(std::string_view action, std::string detail) {
  base::log::warn(log_targets::kCliSpawn, "",
                  {{"action", action}, {"outcome", "spawn_error"}, {"error", detail}});
  return CliError::spawn(std::move(detail));
}

// A program that cannot be started is named: the tool path comes from the settings,
// where the page can point it at any file, and "Permission denied" alone says nothing
// of which file that was.
std::string failure_text(std::string_view program, const base::process::Error& error) {
  if (error.step != base::process::Step::start) return error.message;
  return "cannot run " + base::utf8::decode_lossy(program) + ": " + error.message;
}

// A limit of 5000 ms reads "timed out after 5000 ms". The fallback of 0 only keeps an absent limit
// from being dereferenced.
std::string timed_out_text(const base::process::Limits& limits) {
  return fmt::format("timed out after {} ms", limits.time_limit.value_or(std::chrono::milliseconds(0)).count());
}

}  // namespace

std::expected<Output, CliError> run(std::string_view program, const std::vector<std::string>& args,
                                    const RunOptions& options) {
  const std::string_view action = label_of(args);
  const auto started = Clock::now();
  auto done = base::process::run(command_for(program, args, options), options.limits);
  if (!done) return std::unexpected(spawn_error(action, failure_text(program, done.error())));
  // Tested before the exit status, so outliving the limit is reported as a Spawn error and not as
  // an Exit.
  if (done->status.timed_out) return std::unexpected(spawn_error(action, timed_out_text(options.limits)));
  const std::int64_t latency = latency_ms(started);

  Output output{base::utf8::decode_lossy(done->stdout_bytes),
                base::utf8::decode_lossy(done->stderr_bytes)};
  if (done->status.success()) {
    base::log::info(log_targets::kCliSpawn, "cli invocation",
                    {{"action", action}, {"outcome", "ok"}, {"latency_ms", latency}});
    return output;
  }
  const std::int32_t code = exit_code(done->status);
  base::log::warn(log_targets::kCliSpawn, "cli invocation",
                  {{"action", action}, {"outcome", "exit"}, {"code", code}, {"latency_ms", latency}});
  // The standard error goes out untrimmed here, unlike in stream(), and the standard output of a
  // failed run is dropped.
  return std::unexpected(CliError::exit(code, std::move(output.stderr_text)));
}

std::expected<void, CliError> stream(std::string_view program, const std::vector<std::string>& args,
                                     const OnChunk& on_chunk, const OnPid& on_pid,
                                     const RunOptions& options) {
  const std::string_view action = label_of(args);
  const auto started = Clock::now();
  // One decoder serves the whole run because it carries state between reads: when the two bytes of
  // "é" (C3, A9) arrive in separate reads, the first is held until the second comes.
  base::utf8::StreamDecoder decoder;
  // A read that only brings the start of a character decodes to nothing, and the caller is not
  // called for it. An empty `on_chunk` is allowed; the output is then read and discarded.
  const auto deliver = [&](std::string text) {
    if (!text.empty() && on_chunk) on_chunk(text);
  };
  // The callbacks refer to locals of this function. That holds because the stream call below
  // returns only after the child has ended.
  base::process::StreamCallbacks callbacks{
      .on_start =
          [&](pid_t pid) {
            if (on_pid) on_pid(static_cast<std::uint32_t>(pid));
          },
      .on_stdout = [&](std::string_view bytes) { deliver(decoder.push(bytes)); },
  };
  auto done = base::process::stream(command_for(program, args, options), callbacks, options.limits);
  if (!done) {
    // Only a failed start is logged; a failed wait is reported to the caller alone.
    if (done.error().step == base::process::Step::start) {
      return std::unexpected(spawn_error(action, failure_text(program, done.error())));
    }
    return std::unexpected(CliError::spawn(done.error().message));
  }
  // Flushes what the decoder still holds, such as a character cut off at the end of the output. It
  // comes before the timeout and status checks, so the caller has received the text even when the
  // run is then reported as failed.
  deliver(decoder.finish());
  if (done->status.timed_out) return std::unexpected(spawn_error(action, timed_out_text(options.limits)));
  const std::int64_t latency = latency_ms(started);

  if (done->status.success()) {
    base::log::info(log_targets::kCliSpawn, "cli stream",
                    {{"action", action}, {"outcome", "ok"}, {"latency_ms", latency}});
    return {};
  }
  const std::int32_t code = exit_code(done->status);
  // The trimmed view may point into the decoded temporary, which dies at the end of this
  // statement, so the text is copied into a string of its own.
  const std::string stderr_text(trim_white_space(base::utf8::decode_lossy(done->stderr_bytes)));
  base::log::warn(log_targets::kCliSpawn, "cli stream",
                  {{"action", action},
                   {"outcome", "exit"},
                   {"code", code},
                   {"latency_ms", latency},
                   {"stderr", stderr_text}});
  return std::unexpected(CliError::exit(code, stderr_text));
}

}  // namespace app::tool::spawn
