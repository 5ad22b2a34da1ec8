// What the daemon and the launcher in the command namespace say to each other, read
// from any bytes: a request and an end never crash their readers, whatever is read back
// is written again as the same request or end, and a shell line read from a request goes
// to a shell started ahead for it exactly when it is short enough, holds no NUL and
// names its folder from the root.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/shell/confinement/confinement_wire.h"
#include "cli/shell/confinement/waiting_shell.h"

namespace {

using namespace tool::shell;

bool same_request(const LaunchRequest& a, const LaunchRequest& b) {
  return a.command.program == b.command.program && a.command.args == b.command.args &&
         a.command.unset_env == b.command.unset_env && a.command.working_dir == b.command.working_dir &&
         a.limits.time_limit == b.limits.time_limit && a.limits.kill_grace == b.limits.kill_grace && a.ahead == b.ahead;
}

bool same_end(const LaunchEnd& a, const LaunchEnd& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().step == b.error().step && a.error().code == b.error().code && a.error().message == b.error().message;
  return a->code == b->code && a->signal == b->signal && a->timed_out == b->timed_out && a->stopped == b->stopped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)unframed(bytes);

  if (const auto request = decode_request(bytes)) {
    const auto again = decode_request(encode_request(*request));
    if (!again || !same_request(*again, *request)) __builtin_trap();
    const auto& command = request->command;
    if (runs_a_script(command)) {
      const auto& script = command.args.back();
      const bool fits = script.size() <= kWaitingScriptLimit && script.find('\0') == std::string::npos &&
                        !(command.working_dir && command.working_dir->is_relative());
      if (can_take_script(waiting_for_its_script(command), command) != fits) __builtin_trap();
      if (!script_feed(command).ends_with(" " + script)) __builtin_trap();
    }
  }
  if (const auto end = decode_end(bytes)) {
    const auto again = decode_end(encode_end(*end));
    if (!again || !same_end(*again, *end)) __builtin_trap();
  }
  return 0;
}
