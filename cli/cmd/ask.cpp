#include "cli/cmd/ask.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/ask/run_ask.h"
#include "cli/build_version.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"

namespace tool::cmd {

Result run_ask(const AskOptions& options) {
  // A reader that goes away mid-stream must end the ask with an error line and status 1,
  // not kill the process: a write to the closed pipe then fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  const ask::AskContext context{.identity_file = config::identity_file(),
                                .state_root = config::state_root(),
                                .version = std::string(build_version()),
                                .input_fd = STDIN_FILENO,
                                .out = stdout,
                                .err = stderr};
  if (auto done = ask::run_ask(options, context); !done) return std::unexpected(CommandError{std::move(done.error())});
  return {};
}

Command ask_command() {
  return Command{
      .name = "ask",
      .args_usage = "[prompt...]",
      .short_help = "Single-turn conversation with the configured backend (no chatroom).",
      .long_help =
          "Single-turn conversation with the configured backend (no chatroom).\n\n"
          "The prompt goes in raw and the reply comes out raw. With no prompt words, the prompt\n"
          "is read from standard input.\n\n"
          "Examples:\n"
          "  kestrelon ask \"summarise this repo\"\n"
          "  git diff | kestrelon ask\n"
          "  kestrelon ask --agent my-bot-1a2b3c4d \"hello\"\n"
          "  kestrelon ask --model gpt-5 \"hello\"\n"
          "  kestrelon ask --stream \"tell me a story\"\n"
          "  kestrelon ask --raw-sse \"hello\"\n"
          "  kestrelon ask --image shot.png \"what is on this screen?\"\n"
          "  kestrelon ask --files-json '[{\"name\":\"a.txt\",\"workspace_path\":\"uploads/a.txt\","
          "\"mime_type\":\"text/plain\",\"size\":12}]' \"read a.txt\"\n"
          "  kestrelon ask --thread research \"continue\"\n\n"
          "The bare form `kestrelon <prompt...>` is the same as `kestrelon ask <prompt...>`.",
      .flags = {text_flag("agent", "which local agent's config to use (auto-detect if only one)"),
                text_flag("model", "override the backend model for this call (e.g. gpt-5, claude-sonnet-4-6)"),
                toggle_flag("stream", "bridge only: print assistant text fragments as they arrive (SSE)"),
                toggle_flag("raw-sse", "bridge only: dump the raw SSE byte stream verbatim to stdout"),
                toggle_flag("prompt-stdin", "read the prompt from stdin exactly as given (not trimmed; may be empty)"),
                text_list_flag("image", "bridge only: attach an image file (repeatable; jpeg/png/webp/gif)"),
                text_flag("files-json",
                          "bridge only: JSON array of workspace file refs to attach (already uploaded to zelto); "
                          "each {name,workspace_path,mime_type,size}"),
                text_flag("thread",
                          "bridge only: conversation thread id (isolates history; default is a per-day bucket)")},
      .args = ArgRule::any(),
      .run =
          [](const Invocation& invocation) {
            return run_ask(AskOptions{.words = invocation.args(),
                                      .prompt_stdin = invocation.toggle("prompt-stdin"),
                                      .agent = invocation.text("agent"),
                                      .model = invocation.text("model"),
                                      .stream = invocation.toggle("stream"),
                                      .raw_sse = invocation.toggle("raw-sse"),
                                      .images = invocation.items("image"),
                                      .files_json = invocation.text("files-json"),
                                      .thread = invocation.text("thread")});
          },
  };
}

}  // namespace tool::cmd
