// What macOS's system programs print about the machine (its version, memory size, System
// Integrity Protection, device-management enrolment, matching processes), each as the
// text that program prints. A program path that is set is run with the macOS program's
// arguments and its output text answered (tests point them at shims); an unset one
// answers this OS's own way where there is one, or unsupported_platform where the fact
// has no meaning here.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host {

struct SystemPrograms {
  std::optional<std::filesystem::path> sw_vers;   // sw_vers -productVersion
  std::optional<std::filesystem::path> sysctl;    // sysctl -n hw.memsize
  std::optional<std::filesystem::path> csrutil;   // csrutil status
  std::optional<std::filesystem::path> profiles;  // profiles status -type enrollment
  std::filesystem::path pgrep = "/usr/bin/pgrep"; // pgrep -f PATTERN; this OS has it too
  std::optional<std::filesystem::path> open;      // open URL (settings_pane.h)
};

enum class Unanswered {
  unsupported_platform,  // the fact has no meaning on this OS
  not_run,               // the program did not start, failed while read, or outlived its limit (left running)
};

std::string_view unanswered_word(Unanswered why);

using FactText = std::expected<std::string, Unanswered>;

// The operating system's version: here the kernel's release and the distribution's name.
FactText product_version(const SystemPrograms& programs, std::chrono::seconds limit);
// Physical memory in bytes, in decimal: here the kernel's count of usable memory.
FactText memory_size(const SystemPrograms& programs, std::chrono::seconds limit);
// The System Integrity Protection report ("... status: enabled.").
FactText integrity_protection_status(const SystemPrograms& programs, std::chrono::seconds limit);
// The device-management enrolment report ("MDM enrollment: Yes").
FactText enrollment_status(const SystemPrograms& programs, std::chrono::seconds limit);
// The ids of the processes whose command line matches `pattern`, one a line; the exit
// status is not considered (no match prints nothing).
FactText processes_matching(const SystemPrograms& programs, std::string_view pattern, std::chrono::seconds limit);

}  // namespace platform::host
