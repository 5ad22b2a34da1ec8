// The git wrapper's own reader of plain configuration files against git's parser: every text
// the reader takes, git must read too and list byte for byte as the reader does, since the
// judgement of what git may run is made on the reader's listing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/process.h"
#include "cli/shell/confinement/git_config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto own = tool::shell::plain_config_listing(text);
  if (!own) return 0;
  base::process::Command command{.program = "git",
                                 .args = {"config", "--no-includes", "--file", "-", "--list", "--null"}};
  command.stdin_data = std::string(text);
  const auto done = base::process::run(command);
  if (!done) __builtin_trap();  // git could not be started: nothing was compared
  if (!done->status.success() || done->stdout_bytes != *own) {
    std::fprintf(stderr, "git read the text otherwise (status %s)\ngit:  %zu bytes\nours: %zu bytes\n",
                 done->status.success() ? "0" : "failed", done->stdout_bytes.size(), own->size());
    __builtin_trap();
  }
  return 0;
}
