// The git wrapper's two readers on any bytes.
//
// As a listing of a repository's configuration: the judgement never crashes, a listing
// it passes still passes with a setting git itself writes added, and no whole listing
// (each setting ended as git ends it) passes once a filter's program is added to it.
//
// As git's words (split at NUL bytes): reading them never crashes, the words reach the
// real git as given, and the repository is placed only by the -C options among them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/confinement/git_invocation.h"
#include "cli/shell/confinement/git_repository_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using tool::shell::refused_repository_setting;

  const std::string listing(bytes);
  const bool passed = refused_repository_setting(listing).empty();
  if (passed && !refused_repository_setting(listing + std::string("core.bare\nfalse\0", 16)).empty()) __builtin_trap();
  const bool whole = listing.empty() || listing.back() == '\0';
  if (whole && refused_repository_setting(listing + std::string("filter.x.clean\nsh x\0", 20)).empty()) __builtin_trap();
  (void)tool::shell::lists_setting(listing, "extensions.worktreeconfig");

  std::vector<std::string> words;
  std::size_t at = 0;
  while (at <= bytes.size()) {
    const auto end = std::min(bytes.find('\0', at), bytes.size());
    words.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  const auto read = tool::shell::read_git_invocation("git", words);
  if (read.args != words) __builtin_trap();
  for (std::size_t i = 0; i < read.placement.size(); i += 2) {
    if (read.placement[i] != "-C" || i + 1 >= read.placement.size()) __builtin_trap();
  }
  return 0;
}
