// Runs the command-line tool as a child process; the application never links it.
// Both calls block until the child has ended: call them from a thread that may wait
// (the application's pool for blocking work), never from the main thread.
//
// The child gets the program and arguments as given (no shell), this process's
// environment and working folder, standard input from the null device unless a text is
// given, and its own process group, so a stop or a time limit reaches whatever it starts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/cli_error.h"
#include "base/process.h"

namespace app::tool::spawn {

struct Output {
  std::string stdout_text;  // decoded as UTF-8 (bad bytes become U+FFFD), not trimmed
  std::string stderr_text;
  bool operator==(const Output&) const = default;
};

struct RunOptions {
  // Fed to the child's standard input: prompts and tokens travel here, never as
  // arguments. The null device when absent.
  std::optional<std::string> stdin_text;
  // No time limit by default; a child that outlives one is an error of kind spawn.
  base::process::Limits limits;
};

// Runs `program` (a path, or a bare name looked up in PATH) to its end. A status other
// than 0 (or a death by signal, code -1) is CliError::Exit with the whole standard
// error; a failure to start is CliError::Spawn "cannot run <program>: <the system's
// text>", a failure to wait the system's text alone.
std::expected<Output, CliError> run(std::string_view program, const std::vector<std::string>& args,
                                    const RunOptions& options = {});

// Called on the calling thread; while it runs, the child's output is not read.
using OnChunk = std::function<void(std::string_view text)>;
using OnPid = std::function<void(std::uint32_t pid)>;

// Runs `program` to its end, handing standard output to `on_chunk` as soon as it
// arrives: at most one non-empty piece per read, never splitting a character; invalid
// bytes become U+FFFD at once. `on_pid` (optional) is called once, before any chunk.
// A non-zero end is CliError::Exit with the trimmed standard error; on success the
// standard error is dropped.
std::expected<void, CliError> stream(std::string_view program, const std::vector<std::string>& args,
                                     const OnChunk& on_chunk, const OnPid& on_pid,
                                     const RunOptions& options = {});

}  // namespace app::tool::spawn
