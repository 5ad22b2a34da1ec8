/*
 * Each redirection target becomes an absolute path, which is then put to the file policy, and the
 * first target that fails ends the check with its reason. Whether the shell changes folder is
 * worked out once for the whole line, because it decides if relative targets can be resolved at
 * all. A path that cannot be known is refused before the policy is asked.
 */
#include "cli/shell/exec_gate/redirection_check.h"

#include <algorithm>
#include <array>
#include <expected>

#include <fmt/format.h>

#include "cli/config/paths.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The streams a command may always write to or read from.
constexpr std::array<std::string_view, 3> kStreams{"/dev/null", "/dev/stdout", "/dev/stderr"};

// Commands after which the shell no longer stands in the folder it started in (a sourced
// script may change it too).
bool moves_the_shell(const SimpleCommand& command) {
  // `program` equals `words.size()` when the command only assigns variables, so this test must
  // come before the indexing.
  if (command.program >= command.words.size()) return false;
  const std::string_view program = command.words[command.program].value;
  return program == "cd" || program == "pushd" || program == "popd" || program == "." || program == "source";
}

// The absolute path the shell opens, or why that cannot be known before the line runs.
std::expected<std::string, std::string> target_path(const FileRedirection& redirection,
                                                    std::string_view working_dir, bool shell_moves) {
  const ShellWord& target = redirection.target;
  // `> $OUT` and `> *.log` both stop here: the shell may open another name than the one written.
  if (target.computed()) return std::unexpected("it is computed when the command runs");
  std::string path;
  if (target.written.starts_with('~')) {
    // `~/x` passes, while `~bob/x` gives `~bob` here and is refused.
    if (target.written.substr(0, target.written.find('/')) != "~") {
      return std::unexpected("only ~ and ~/ are expanded here");
    }
    const auto home = config::home_dir();
    if (!home) return std::unexpected("the home folder is unknown");
    path = home->native();
    // Drops the `~` and keeps the slash: `~/x` appends `/x` to the home folder.
    path += target.value.substr(1);
  } else if (target.value.starts_with('/')) {
    path = target.value;
  } else if (shell_moves) {
    return std::unexpected("the command line changes directory before it");
  } else if (working_dir.empty()) {
    path = target.value;
  } else {
    path = fmt::format("{}/{}", working_dir, target.value);
  }
  return absolute_physical(path);
}

}  // namespace

std::string redirection_refusal(const CommandLine& line, const FilePolicy& files, std::string_view working_dir) {
  if (line.redirections.empty()) return {};
  // The position of the cd is not compared with that of the redirection: one anywhere in the line
  // makes every relative target unresolvable.
  const bool shell_moves = std::any_of(line.commands.begin(), line.commands.end(), moves_the_shell);
  for (const auto& redirection : line.redirections) {
    const auto refused = [&](std::string_view why) {
      return fmt::format("redirection to \"{}\" refused: {}", redirection.target.written, why);
    };
    auto path = target_path(redirection, working_dir, shell_moves);
    if (!path) return refused("cannot resolve path: " + path.error());
    if (std::find(kStreams.begin(), kStreams.end(), *path) != kStreams.end()) continue;
    // Reads get the narrower question, whether the path is protected; writes need the policy's
    // full write decision.
    const auto decision =
        redirection.writes ? files.decide(*path, FileAccess::write) : files.decide_protected(*path);
    if (!decision.allowed) return refused(decision.reason);
  }
  return {};
}

}  // namespace tool::shell
