// The command-line tool's pairing as the application reads it from the tool's identity
// file. The application never writes that file: the tool's own login and logout do.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/cli_error.h"
#include "platform/invocation.h"

namespace app::identity {

enum class IdentityState { paired, not_paired, expired, revoked };

// "paired", "not_paired", "expired", "revoked".
std::string_view state_word(IdentityState state);
// "Paired", "NotPaired", "Expired", "Revoked", as log lines name it.
std::string_view state_name(IdentityState state);

struct Identity {
  IdentityState state = IdentityState::not_paired;
  std::optional<std::string> scope;
  std::vector<std::string> capabilities;  // in the file's order
  std::optional<std::int64_t> expires_at;  // Unix seconds; none: never expires

  // {"state", "scope", "capabilities", "expires_at"}, all present, in that order.
  platform::Json to_json() const;
  bool operator==(const Identity&) const = default;
};

// The tool's state root: $KRCHATROOM_HOME when set and not empty, else
// <home>/.kestrelon/kr-chatroom ("." standing in for an unknown home).
std::filesystem::path identity_root();

// identity.json under the root as it is now, folded into a state: unreadable (missing,
// a folder, not UTF-8) → not_paired; not a bundle object → revoked; an expiry not later
// than `now` (Unix seconds) → expired; else paired. Never fails, never caches.
Identity read_identity(std::int64_t now);
Identity read_identity(const std::filesystem::path& file, std::int64_t now);

// Pairs the tool with a pasted login bundle by running its own login ("login -", the
// bundle on standard input, never on the command line). A missing tool is not_installed.
std::expected<void, tool::CliError> pair_with_bundle(const std::optional<std::filesystem::path>& tool,
                                                    const std::string& bundle);

}  // namespace app::identity
