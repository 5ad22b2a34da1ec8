// What makes a downloaded Vezazarud installer one the application runs: the three texts
// of the published installer (the provider's identifier, its code-signature requirement
// variable and the clause pinning the signing team) and the SHA-256 digest this build
// pins for it.
//
// The digest is a value of the build: compile with
// -DKESTRELON_VEZAZARUD_INSTALLER_SHA256="<64 hex digits>". A build without one refuses
// every install. For the local stand-in alone, the variable of the same name names
// another digest: it is honoured only when the installer comes from a loopback address,
// so the environment can never make the application run a remote installer it did not pin.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace app::vezazarud {

inline constexpr std::string_view kInstallerDigestVariable = "KESTRELON_VEZAZARUD_INSTALLER_SHA256";

inline constexpr std::array<std::string_view, 3> kInstallerMarkers = {
    "io.vezazarud.provider",
    "VEZAZARUD_DESIGNATED_REQUIREMENT",
    R"(certificate leaf[subject.OU] = "V7ZR4KD2QX")",
};

// Vezazarud's API, without a trailing slash: the stand-in's "/vezazarud" when
// KESTRELON_DEV_SERVICE is set.
std::string api_base();
std::string installer_url(std::string_view api_base);

bool has_installer_markers(std::string_view text);

// The digest pinned for the installer at `url`, lower case; empty when none is.
std::string pinned_installer_digest(std::string_view url);

// Success when `text` has the pinned digest; else the refusal to show.
std::expected<void, std::string> check_installer_digest(std::string_view text, std::string_view pinned);

}  // namespace app::vezazarud
