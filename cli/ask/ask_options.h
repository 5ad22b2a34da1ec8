// What one ask was asked to do, as the command line gave it.
#pragma once

#include <string>
#include <vector>

namespace tool::ask {

struct AskOptions {
  std::vector<std::string> words;  // the prompt; empty means standard input
  bool prompt_stdin = false;       // standard input is the prompt exactly as sent
  std::string agent;               // a local agent's backend instead of the bridge
  std::string model;
  bool stream = false;
  bool raw_sse = false;
  std::vector<std::string> images;
  std::string files_json;
  std::string thread;  // empty: the default thread
};

}  // namespace tool::ask
