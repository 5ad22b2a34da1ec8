// Vezazarud's API as the stand-in plays it ("/vezazarud"):
//
//   GET /vezazarud/install.sh   the published installer script (404 until one is)
//   GET /vezazarud/v1/status    the network's state, which the demo provider reports
//
// Run alone with --vezazarud-installer FILE, the stand-in publishes a demo installer kept
// in FILE (written at the first start, then served as it is on disk), and writes its
// SHA-256 to FILE.sha256: the digest the application pins for this loopback installer
// through KESTRELON_VEZAZARUD_INSTALLER_SHA256. The demo installer carries the published
// installer's markers and puts a small stand-in provider at ~/.vezazarud/bin/vezazarud.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kVezazarudInstallerPath = "/vezazarud/install.sh";

void install_vezazarud_routes(Server& server);

// Serves `script` as the installer from now on.
void publish_vezazarud_installer(Server& server, std::string script);

// The demo installer's text.
std::string demo_vezazarud_installer();

// Loads the installer at `file`, writing the demo one there first when there is none,
// writes <file>.sha256, publishes it and answers its digest.
std::expected<std::string, std::string> publish_demo_vezazarud_installer(Server& server,
                                                                         const std::filesystem::path& file);

}  // namespace devservice
