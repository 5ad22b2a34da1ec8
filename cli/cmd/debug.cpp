#include "cli/cmd/commands.h"

namespace tool::cmd {

Command debug_command() {
  return Command{
      .name = "debug",
      .args_usage = "<content...>",
      .short_help = "Dry-run the handler pipeline for one message (no server post).",
      .long_help =
          "Dry-run the handler pipeline for one message (no server post).\n\n"
          "Feeds a synthetic message through gating, prompt rendering and the backend and prints\n"
          "each step. Nothing is posted unless --post is given. Useful for testing a prompt\n"
          "change, checking a backend's wiring, or understanding a silent decision.",
      .flags = {text_flag("agent", "which agent's config to use (auto-detect if only one)"),
                text_flag("sender", "synthetic sender_user_id", "debug-user"),
                text_flag("via", "synthetic via (web|agent|system)", "web"),
                text_flag("room", "synthetic room id (or a real joined room with --post)", "rm_debug"),
                integer_flag("seq", "synthetic seq number", 0),
                toggle_flag("post", "actually post the reply to the room (requires a real joined room)")},
      .args = ArgRule::at_least(1),
      .run = not_built,
  };
}

}  // namespace tool::cmd
