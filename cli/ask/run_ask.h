// The ask: collects the prompt, picks the road (the bridge to the user's own cloud agent
// when an unexpired login is saved, else a local agent's backend) and prints the reply
// in the chosen mode. Notes go to `err` as lines of their own; the reply to `out`.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "cli/ask/ask_options.h"

namespace tool::ask {

struct AskContext {
  std::filesystem::path identity_file;
  std::filesystem::path state_root;
  std::string version;  // the running build's, for the version nudge
  int input_fd = 0;     // where a prompt without words is read from
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The error is the command's message, printed after "error: ".
std::expected<void, std::string> run_ask(const AskOptions& options, const AskContext& context);

}  // namespace tool::ask
