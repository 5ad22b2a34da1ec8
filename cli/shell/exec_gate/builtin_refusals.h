// The refusals no user rule can lift: interactive and privileged programs, and a few
// destructive patterns searched anywhere in a command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

inline constexpr std::array<std::string_view, 20> kBuiltinInteractive{
    "vim", "vi",   "nano", "emacs", "less",   "more",   "man",    "top",    "htop",     "btop",
    "ssh", "telnet", "sudo", "su",  "doas",   "tmux",   "screen", "reboot", "shutdown", "halt"};
inline constexpr ShortNames kBuiltinInteractiveNames(kBuiltinInteractive);
static_assert(kBuiltinInteractiveNames.valid(), "an interactive name is longer than a key holds");

// The interactive and privileged programs that are never run (sorted by byte order).
const std::vector<std::string>& builtin_interactive_programs();
// Inline: every command of every line asks.
inline bool is_builtin_interactive(std::string_view program_base_name) {
  return kBuiltinInteractiveNames.contains(program_base_name);
}
// The same by the name's short_name_key, which the command's reading made.
inline bool is_builtin_interactive(std::uint64_t program_base_name_key) {
  return kBuiltinInteractiveNames.contains_key(program_base_name_key);
}

// The label of the first built-in destructive pattern found in `command`, or empty. The
// patterns, searched anywhere and case-sensitive, in order (\b an ASCII word boundary,
// \s one of space, tab, line feed, form feed, carriage return):
//   \brm\s+-[a-zA-Z]*r[a-zA-Z]*f   "rm -rf"
//   \brm\s+-[a-zA-Z]*f[a-zA-Z]*r   "rm -rf"
//   \bmkfs\b                       "mkfs"
//   \bdd\s+if=                     "dd if="
//   [|;&]\s*sh\b                   "| sh"
//   [|;&]\s*bash\b                 "| bash"
//   >\s*/dev/sd                    "> /dev/sd*"
std::string_view builtin_destructive_label(std::string_view command);
// Every label, in pattern order, each once.
const std::vector<std::string>& builtin_destructive_labels();

}  // namespace tool::shell
