// Which backends can run on this machine, and the programs each one needs.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tool::bot {

struct BackendCheck {
  std::string name;
  bool available = false;
  std::string reason;
  std::string hint;  // empty when available
};

// codex, claude, openai, plain; looked up at each call.
std::vector<BackendCheck> detect_backends();
// The first available row's name; "plain" when none is.
std::string pick_best_backend();

// The programs a backend runs (codex: codex; claude: claude; openai: curl, jq).
std::vector<std::string> programs_for_backend(std::string_view backend);

// The program's path through PATH, or "exec: \"<name>\": executable file not found in $PATH".
std::expected<std::string, std::string> look_path(std::string_view program);

}  // namespace tool::bot
