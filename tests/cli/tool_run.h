// Runs the real kestrelon binary with a scratch home, so no test touches the user's files.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool::testing {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `stdin_text` absent gives the null device (a character device, like a terminal).
ToolRun run_tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text,
                 const std::string& home);

using EnvList = std::vector<std::pair<std::string, std::string>>;
// The same with `env` added last (it wins over the scratch defaults).
ToolRun run_tool(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text,
                 const std::string& home, const EnvList& env);

}  // namespace tool::testing
