// Putting a tool binary in place: from the copy shipped in the application's resources,
// or downloaded from the release feed and accepted only with a valid release signature.
// Either way the new binary is written beside the target, asked for its version, and
// only then renamed over it: a binary that does not run never replaces a working one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/tool/cli_error.h"

namespace app::tool {

// The release feed: the chat-room host's origin (the download host).
std::string download_base();

// Standard Base64 of the 32-byte Ed25519 key release builds are signed with: a value of
// the build (KESTRELON_RELEASE_PUBLIC_KEY). KESTRELON_RELEASE_KEY replaces it only for a
// loopback feed, so the environment can never make a remote feed trusted.
std::string release_key_for(std::string_view base);

// Writes `bytes` to a temporary file beside `target` (0755), runs its --version, and
// renames it over `target` when that answers (with a version triple, when `need_version`);
// the version text is returned. On any failure `target` is as it was and no temporary
// file remains.
std::expected<std::string, tool::CliError> install_binary(const std::filesystem::path& target, std::string_view bytes,
                                                         bool need_version = false);

// The shipped copy at `source` installed at `target`; its version must hold a triple.
std::expected<std::filesystem::path, tool::CliError> from_bundle(const std::filesystem::path& source,
                                                                const std::filesystem::path& target);

// Downloads "<base>/kestrelon-<os>-<arch>" and its ".sig", verifies the signature over
// the body's SHA-256 digest with `release_key` (Base64), and installs it at `target`.
std::expected<std::filesystem::path, tool::CliError> acquire(std::string_view base, std::string_view release_key,
                                                            const std::filesystem::path& target);

}  // namespace app::tool
