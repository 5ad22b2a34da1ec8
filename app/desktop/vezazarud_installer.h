// Installs the Vezazarud provider by running Vezazarud's own installer script: downloaded,
// accepted only when it carries the published installer's markers and has the digest this
// build pins, staged in a file of its own (created exclusively, owner-only), run with the
// system's bash in its own process group under a time limit, every line it prints shown
// live ("vezazarud:progress") and written to the install log. The staged file is removed
// on every way out. A run that outlives its limit is no longer waited for but keeps
// running (it may still finish); quitting the application ends it with all it started.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/desktop/vezazarud.h"

namespace app::vezazarud {

// Where the installer comes from and what it must be.
struct InstallerSite {
  std::string url;
  std::string coord_url;      // handed to the installer as COORD_URL
  std::string pinned_digest;  // lower-case hex; empty: none pinned, every install refused
};

InstallerSite installer_site();

struct InstallSetting {
  std::optional<std::filesystem::path> data_dir;  // holds the install log
  std::filesystem::path temp_dir;                 // holds the staged installer
  std::filesystem::path shell = "/bin/bash";
  std::chrono::seconds download_limit{120};
  std::chrono::seconds run_limit{900};
  Sources sources;  // the probe after the run; its stop ends the download and the run
  std::function<void(const std::string& line)> progress;
};

// An error text for every failure before the installer starts; a result for every run
// that started, ok or not.
std::expected<VezazarudActionResult, std::string> install(const InstallerSite& site, const InstallSetting& setting);

// "exit status: 3", "signal: 9 (SIGKILL)".
std::string exit_words(int code, int signal);

// The command: events go to every window.
std::expected<VezazarudActionResult, std::string> vezazarud_install(commands::Context context);

}  // namespace app::vezazarud
