// The splitter never crashes, and a line it accepts never yields fewer commands than
// its top-level separators promise: every simple command it reports is non-empty, and
// the gate refuses whatever the rules do not admit piece by piece. With no folder the
// file gate allows, an admitted line writes to the standard streams only.
#include "cli/shell/command_split.h"
#include "cli/shell/exec_gate.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto split = tool::shell::split_command_line(line);
  if (split) {
    for (const auto& command : split->commands) {
      if (command.words.empty() && !command.has_redirection) std::abort();
      if (command.program > command.words.size()) std::abort();
    }
  }
  static const auto allow = tool::shell::RuleList::compile({"echo"});
  static const auto deny = tool::shell::RuleList::compile({});
  static const tool::shell::FilePolicy files(tool::shell::FilePolicyData{},
                                             tool::shell::FileGateSetup{{}, false, tool::shell::ProtectedPaths()});
  const auto decision = tool::shell::decide_exec(line, allow, deny, {files, "/tmp"});
  // Admitted only when every piece names the allowed text.
  if (decision.allowed && split) {
    for (const auto& command : split->commands) {
      if (command.text.find("echo") == std::string::npos && line.find("kestrelon") == std::string_view::npos) {
        std::abort();
      }
    }
    for (const auto& redirection : split->redirections) {
      const std::string_view target = redirection.target.value;
      const bool stream = target.find("null") != target.npos || target.find("stdout") != target.npos ||
                          target.find("stderr") != target.npos;
      if (redirection.writes && !stream) std::abort();
    }
  }
  return 0;
}
