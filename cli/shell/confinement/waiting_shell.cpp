#include "cli/shell/confinement/waiting_shell.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/shell_quote.h"

namespace tool::shell {

namespace {

// The length is read a byte at a time up to its space, the script itself in the large
// reads bash makes for -N. -N counts characters: a script of ASCII alone has as many as
// bytes in any locale, any other is read under the C locale, where each byte is one
// (its length then ends in "b"). Switching the locale there and back costs bash more
// than the rest of a short line's reading. The length's variable is gone before the
// script runs; $SECONDS starts again with it.
constexpr std::string_view kReadScript =
    "read -r -d ' ' -u 3 __kr_length && if [[ $__kr_length == *b ]]; then "
    "LC_ALL=C IFS= read -r -N \"${__kr_length%b}\" -u 3 BASH_EXECUTION_STRING; "
    "else IFS= read -r -N \"$__kr_length\" -u 3 BASH_EXECUTION_STRING; fi || exit 125; ";
constexpr std::string_view kRunScript = "unset __kr_length; exec 3<&-; SECONDS=0; eval \"$BASH_EXECUTION_STRING\"";

// A shell that no longer stands in the folder its start named (the path leads elsewhere
// now) runs nothing and says so on the socket.
std::string waiting_script(const std::optional<std::filesystem::path>& folder) {
  std::string script(kReadScript);
  if (folder) {
    script += "[[ . -ef " + base::single_quoted(folder->native()) + " ]] || { builtin printf %s ";
    script += kWaitingShellMoved;
    script += " >&3; exit 125; }; ";
  }
  return script += kRunScript;
}

bool all_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_bash(const std::string& program) { return std::filesystem::path(program).filename() == "bash"; }

}  // namespace

bool runs_a_script(const base::process::Command& command) {
  const auto& args = command.args;
  return is_bash(command.program) && args.size() >= 2 && args[args.size() - 2] == "-c" && !command.stdin_data;
}

base::process::Command waiting_for_its_script(base::process::Command shell) {
  shell.args.back() = waiting_script(shell.working_dir);
  return shell;
}

bool can_take_script(const base::process::Command& waiting, const base::process::Command& shell) {
  if (!runs_a_script(shell) || !runs_a_script(waiting) || waiting.args.back() != waiting_script(shell.working_dir)) {
    return false;
  }
  // The shell checks its folder from within it, which a relative path would name anew.
  if (shell.working_dir && shell.working_dir->is_relative()) return false;
  const auto& script = shell.args.back();
  // A NUL would end a -c script there; `read -N` would read past it.
  if (script.size() > kWaitingScriptLimit || script.find('\0') != std::string::npos) return false;
  return waiting.program == shell.program && waiting.working_dir == shell.working_dir &&
         waiting.unset_env == shell.unset_env && waiting.env == shell.env &&
         std::ranges::equal(waiting.args.begin(), waiting.args.end() - 1, shell.args.begin(), shell.args.end() - 1);
}

std::string script_feed(const base::process::Command& shell) {
  const auto& script = shell.args.back();
  return std::to_string(script.size()) + (all_ascii(script) ? " " : "b ") + script;
}

}  // namespace tool::shell
