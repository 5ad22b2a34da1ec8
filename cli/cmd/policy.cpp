#include "cli/cmd/commands.h"

namespace tool::cmd {

namespace {

Command leaf(std::string name, std::string args_usage, std::string short_help, ArgRule args,
             std::vector<Flag> flags = {}, std::vector<std::string> aliases = {}) {
  return Command{.name = std::move(name),
                 .aliases = std::move(aliases),
                 .args_usage = std::move(args_usage),
                 .short_help = std::move(short_help),
                 .flags = std::move(flags),
                 .args = args,
                 .run = not_built};
}

Command policy_file_command() {
  return Command{
      .name = "file",
      .short_help = "Manage the agent-shell file-transfer allow-list (file-policy.toml).",
      .args = ArgRule::none(),
      .subcommands =
          {leaf("add", "<path>", "Allow a path for file read/write (default: both --read --write).",
                ArgRule::exactly(1),
                {toggle_flag("read", "allow reads of this path"), toggle_flag("write", "allow writes of this path")}),
           leaf("remove", "<path>", "Remove a path from both the read and write allow-lists.", ArgRule::exactly(1), {},
                {"rm"}),
           leaf("list", "", "Show the current read_allow + write_allow lists.", ArgRule::any())},
  };
}

Command policy_exec_command() {
  return Command{
      .name = "exec",
      .short_help = "Manage the agent-shell exec allow-list (exec-policy.toml).",
      .args = ArgRule::none(),
      .subcommands = {leaf("add", "<rule>", "Append a command allow rule (substring; wrap in /…/ for regex).",
                           ArgRule::exactly(1)),
                      leaf("remove", "<rule>", "Remove a command allow rule (exact match).", ArgRule::exactly(1), {},
                           {"rm"}),
                      leaf("list", "", "Show the current exec allow + deny lists.", ArgRule::any())},
  };
}

}  // namespace

Command policy_command() {
  return Command{
      .name = "policy",
      .short_help = "Self-manage the agent-shell's file/exec policy (hot-reloads into the running daemon).",
      .long_help =
          "Self-manage the agent-shell's file/exec policy (hot-reloads into the running daemon).\n\n"
          "Two files in the policy folder:\n"
          "  exec-policy.toml  allow and deny rules for commands\n"
          "  file-policy.toml  read_allow and write_allow path globs\n\n"
          "A running daemon checks the file's modification time on every frame, so a change\n"
          "applies on its next frame without a restart: the agent itself can run a policy\n"
          "command and retry a denied operation at once.\n\n"
          "  policy file add <path> [--read] [--write]\n"
          "  policy file remove <path>\n"
          "  policy file list\n"
          "  policy exec add <rule>\n"
          "  policy exec remove <rule>\n"
          "  policy exec list\n\n"
          "Built-in protected paths cannot be allow-listed.",
      .args = ArgRule::none(),
      .subcommands = {policy_file_command(), policy_exec_command()},
  };
}

}  // namespace tool::cmd
