// What the operating system says of its version, where a macOS program reads the
// system's version record: on Linux the kernel's release and the distribution's name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::host {

struct OsVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string text;  // the human-readable name; may be empty
};

// The kernel release's leading numbers ("6.1.0-18-amd64" gives 6, 1, 0) and the
// PRETTY_NAME of `os_release`; none when the kernel's release cannot be read.
std::optional<OsVersion> os_version(const std::filesystem::path& os_release = "/etc/os-release");

// "6.1.0 (Debian GNU/Linux 12 (bookworm))", or "6.1.0" without a name; empty without a version.
std::string describe(const std::optional<OsVersion>& version);

}  // namespace platform::host
