#include "cli/shell/confinement/git_guard.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include "base/shell_quote.h"

namespace tool::shell {

namespace {

struct Setting {
  std::string_view key;
  std::string_view value;
};

// Each value is git's own default behaviour without running anything the repository
// names: "false" and "/dev/null" switch the monitor and hooks off, an empty helper
// list is no helper, the signing programs are the standard ones found on PATH, and
// the interactive diff filter passes the diff on unchanged. The file transport (local
// paths and file:// URLs) would run the git of the other repository, with its hooks,
// without these.
constexpr std::array<Setting, 13> kSettings{{
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"credential.helper", ""},
    {"interactive.diffFilter", "cat"},
    {"gpg.program", "gpg"},
    {"gpg.openpgp.program", "gpg"},
    {"gpg.x509.program", "gpgsm"},
    {"gpg.ssh.program", "ssh-keygen"},
    {"gpg.ssh.defaultKeyCommand", ""},
    {"core.alternateRefsCommand", "true"},
    {"protocol.ext.allow", "never"},
    {"protocol.file.allow", "never"},
    {"safe.bareRepository", "explicit"},
}};

// Variables git ranks above every configuration file (the pager one above pager.X
// too), also in the git processes it starts for other repositories, which drop the
// command-scope settings. ":" is git's word for no editor; an empty password helper or
// proxy command is none.
constexpr std::array<Setting, 5> kVariables{{
    {"GIT_PAGER", "cat"},
    {"GIT_EDITOR", ":"},
    {"GIT_SEQUENCE_EDITOR", ":"},
    {"GIT_ASKPASS", ""},
    {"GIT_PROXY_COMMAND", ""},
}};

// How many command-scope settings the inherited environment already holds; ours follow.
std::size_t inherited_count(const EnvironmentLookup& inherited) {
  const auto text = inherited("GIT_CONFIG_COUNT");
  if (!text) return 0;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
  // Git itself refuses a count it cannot read; ours then start from the first.
  if (error != std::errc() || end != text->data() + text->size() || count > 10000) return 0;
  return count;
}

}  // namespace

EnvironmentEntries git_guard_environment(const EnvironmentLookup& inherited) {
  EnvironmentEntries entries;
  const std::size_t first = inherited_count(inherited);
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    entries.emplace_back("GIT_CONFIG_KEY_" + std::to_string(first + i), std::string(kSettings[i].key));
    entries.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(first + i), std::string(kSettings[i].value));
  }
  entries.emplace_back("GIT_CONFIG_COUNT", std::to_string(first + kSettings.size()));
  for (const auto& variable : kVariables) {
    if (!inherited(std::string(variable.key))) entries.emplace_back(variable.key, variable.value);
  }
  // A repository's core.sshCommand outranks GIT_SSH but not GIT_SSH_COMMAND: the
  // user's ssh program (or plain ssh) is named in the one it cannot outrank.
  if (!inherited("GIT_SSH_COMMAND")) {
    const auto program = inherited("GIT_SSH");
    entries.emplace_back("GIT_SSH_COMMAND", program && !program->empty() ? base::single_quoted(*program) : "ssh");
  }
  return entries;
}

EnvironmentEntries git_guard_environment() {
  return git_guard_environment([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace tool::shell
