// The single-turn ask, shared by `ask` and the root command's bare prompt.
#pragma once

#include <string>
#include <vector>

#include "cli/cmd/command.h"

namespace tool::cmd {

struct AskOptions {
  std::vector<std::string> words;  // the prompt; empty means standard input
  std::string agent;
  std::string model;
  bool stream = false;
  bool raw_sse = false;
  std::vector<std::string> images;
  std::string files_json;
  std::string thread;  // empty: the default thread
};

Result run_ask(const AskOptions& options);

}  // namespace tool::cmd
