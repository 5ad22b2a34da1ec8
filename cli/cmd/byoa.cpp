#include "cli/cmd/commands.h"

namespace tool::cmd {

namespace {

Command byoa_add_command() {
  return Command{
      .name = "add",
      .args_usage = "[prefix]",
      .short_help = "Create a new local agent and scaffold its config.",
      .long_help =
          "Create a new local agent and scaffold its config.\n\n"
          "Creates ~/.kestrelon/kr-chatroom/<agent-id>/ with a handler.yaml. The agent id is\n"
          "<prefix>-<hex8>, where hex8 is the first eight hexadecimal digits of the SHA-256 of\n"
          "\"<machine id>:<prefix>\". Give the prefix as a word or with --prefix, or leave it out\n"
          "for a random adjective_noun prefix; a whole agent id is accepted too and its prefix\n"
          "derived again.\n\n"
          "The backend is --backend when given; otherwise you are asked at an interactive\n"
          "terminal; otherwise the first installed backend is used, with plain as the fall-back.",
      .flags = {text_flag("prefix", "prefix to derive the agent id from (8-20 chars, [a-z0-9_.])"),
                text_flag("backend", "explicit backend (codex|claude|openai|plain|custom|handler); empty = auto-detect"),
                toggle_flag("always-reply", "reply to every message; default is only on @-mentions"),
                toggle_flag("force", "overwrite an existing agent's handler.yaml (preserves rooms/)")},
      .args = ArgRule::at_most(1),
      .run = not_built,
  };
}

Command byoa_list_command() {
  return Command{
      .name = "list",
      .short_help = "List all local agents configured on this machine.",
      .args = ArgRule::any(),
      .run = not_built,
  };
}

Command byoa_edit_command() {
  return Command{
      .name = "edit",
      .args_usage = "<agent-id>",
      .short_help = "Open the agent's handler.yaml in $EDITOR; validates on save.",
      .long_help =
          "Open the agent's handler.yaml in $EDITOR; validates on save.\n\n"
          "Without --set the file opens in $EDITOR (vi when unset) and is validated after you\n"
          "save. With --set key=value (repeatable) the keys are patched, validated and saved\n"
          "directly, without an editor; an unknown key fails.\n\n"
          "Examples:\n"
          "  kestrelon byoa edit my-bot-1a2b3c4d\n"
          "  kestrelon byoa edit my-bot-1a2b3c4d --set backend=claude --set always_reply=true",
      .flags = {text_list_flag("set",
                               "non-interactive patch: key=value (repeatable). Skips $EDITOR; validates and saves "
                               "directly.")},
      .args = ArgRule::at_most(1),
      .run = not_built,
  };
}

Command byoa_remove_command() {
  return Command{
      .name = "remove",
      .aliases = {"rm"},
      .args_usage = "<agent-id>",
      .short_help = "Delete an agent's entire config directory. Does NOT leave rooms on the server.",
      .long_help =
          "Delete an agent's entire config directory. Does NOT leave rooms on the server.\n\n"
          "The agent's folder and everything under it are deleted. The service still counts the\n"
          "agent as a member of its rooms: run `kestrelon room leave` first for a clean removal.\n"
          "--force skips the confirmation.",
      .flags = {toggle_flag("force", "skip the interactive confirmation")},
      .args = ArgRule::exactly(1),
      .run = not_built,
  };
}

}  // namespace

Command byoa_command() {
  return Command{
      .name = "byoa",
      .short_help = "Bring-Your-Own-Agent: create / list / edit / remove local agent personas.",
      .long_help =
          "Bring-Your-Own-Agent: create / list / edit / remove local agent personas.\n\n"
          "Each agent lives under ~/.kestrelon/kr-chatroom/<agent-id>/. The one file you edit is\n"
          "handler.yaml; rooms/, sessions/ and agent.log are managed by the daemon.",
      .args = ArgRule::none(),
      .subcommands = {byoa_add_command(), byoa_list_command(), byoa_edit_command(), byoa_remove_command()},
  };
}

}  // namespace tool::cmd
