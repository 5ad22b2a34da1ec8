/*
 * Handles the program when it is called without a subcommand: it either prints the help or runs a
 * single ask. The choice depends on whether there are prompt words and on what kind of file stdin
 * is. For an ask, the words and flags are passed to run_ask, whose result becomes the command's
 * result.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/cmd/ask.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/help.h"

namespace tool::cmd {

namespace {

// A terminal, or the null device a parent process may hand over: nothing to read a
// prompt from.
bool stdin_is_character_device() {
  struct stat info {};
  // A pipe or a redirected file is not a character device and gives false. So does a failed fstat,
  // for example on a closed stdin, in which case the ask goes ahead.
  return ::fstat(STDIN_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

Result run_root(const Invocation& invocation) {
  // Both conditions must hold. Text piped in without words still runs an ask, and so do words
  // typed at a terminal; only a bare call with nothing to read shows the help.
  if (invocation.args().empty() && stdin_is_character_device()) {
    std::fputs(help_text(invocation.root(), invocation.command(), invocation.path()).c_str(), stdout);
    return {};
  }
  // The words are passed on as a list, unjoined, and the list is empty when the prompt is expected
  // on stdin.
  return run_ask(AskOptions{.words = invocation.args(),
                            .agent = invocation.text("agent"),
                            .model = invocation.text("model"),
                            .stream = invocation.toggle("stream"),
                            .raw_sse = invocation.toggle("raw-sse")});
}

}  // namespace

// Any number of arguments is allowed because the prompt is free text, and zero must be valid for
// both piped input and the help.
Command root_command() {
  return Command{
      .name = "kestrelon",
      .args_usage = "[prompt...]",
      .short_help = "Talk to kr-chatroom as a BYOA bot — or run a single-turn LLM query.",
      .long_help =
          "Talk to kr-chatroom as a BYOA bot — or run a single-turn LLM query.\n\n"
          "kestrelon does two jobs:\n"
          "  1. A bring-your-own-agent daemon that joins kr-chatroom rooms and replies through\n"
          "     the backend you configure for it.\n"
          "  2. A direct front end to your own zelto through the kr-chatroom bridge, after one\n"
          "     `kestrelon login`.\n\n"
          "A bare prompt (`kestrelon <prompt...>`, or text piped on stdin) runs one ask:\n"
          "  - with --agent, that local agent's backend;\n"
          "  - otherwise, with a saved login that has not expired, the bridge (the default);\n"
          "  - otherwise, the local agent when exactly one exists;\n"
          "  - otherwise it fails and suggests `kestrelon login` or --agent.\n\n"
          "Per-agent state lives under ~/.kestrelon/kr-chatroom/ ($KRCHATROOM_HOME when set),\n"
          "one folder per agent id; the only file you edit there is handler.yaml.",
      .flags = {text_flag("agent", "which local agent to use for the bare-prompt shortcut"),
                text_flag("model", "override the backend model for the bare-prompt shortcut"),
                toggle_flag("stream", "bridge only: stream assistant text as it arrives (SSE)"),
                toggle_flag("raw-sse", "bridge only: dump the raw SSE byte stream verbatim"),
                toggle_flag("version", "print the version and exit", 'v')},
      .args = ArgRule::any(),
      .run = run_root,
  };
}

}  // namespace tool::cmd
